// Packs the built interface into the one file that the program carries: a line of JSON that lists
// the files, then each one's Brotli stream. Usage: node pack.js FOLDER PACK
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

const [folder, pack] = process.argv.slice(2);
const params = { [zlib.constants.BROTLI_PARAM_QUALITY]: 6, [zlib.constants.BROTLI_PARAM_LGWIN]: 22 };

const files = fs
  .readdirSync(folder, { recursive: true })
  .filter((name) => fs.statSync(path.join(folder, name)).isFile())
  .sort()
  .map((name) => {
    const contents = fs.readFileSync(path.join(folder, name));
    return { name, contents, packed: zlib.brotliCompressSync(contents, { params }) };
  });

// The page's own script; the others are loaded by it.
const page = files.find(({ name }) => name === "index.html").contents.toString();
const entry = page.match(/<script type="module"[^>]* src="\/([^"]+)"/)[1];
const script = files.find(({ name }) => name === entry);
const index = {
  script_hash: createHash("sha256").update(script.contents).digest("base64"),
  files: files.map(({ name, contents, packed }) => ({
    path: `/${name}`,
    size: contents.length,
    packed_size: packed.length,
  })),
};

const indexLine = Buffer.from(`${JSON.stringify(index)}\n`);
fs.writeFileSync(pack, Buffer.concat([indexLine, ...files.map(({ packed }) => packed)]));
