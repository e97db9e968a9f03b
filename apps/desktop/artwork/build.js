// Adds the icon and the welcome pictures to the built interface. Painting takes a while, so the
// result is kept under a digest of this folder and redone only when the artwork changes.
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import sharp from "sharp";
import { paintLandscape } from "./landscape.js";
import { WELCOME_PICTURES } from "./scenes.js";

const WEBP_QUALITY = 86;
const source = import.meta.dirname;
const repository = path.resolve(source, "../../..");

function sourceDigest() {
  const digest = createHash("sha256");
  for (const name of fs.readdirSync(source).sort()) {
    digest.update(fs.readFileSync(path.join(source, name)));
  }
  return digest.digest("hex").slice(0, 16);
}

async function drawIcons(folder) {
  fs.copyFileSync(path.join(source, "icon.svg"), path.join(folder, "icon.svg"));
  fs.copyFileSync(
    path.join(source, "placeholder.svg"),
    path.join(folder, "catalog-grid-test-thumb.svg"),
  );
  await sharp(path.join(source, "icon.svg")).png().toFile(path.join(folder, "icon.png"));
}

async function drawWelcomePictures(folder) {
  fs.mkdirSync(folder);
  for (const { file, width, height, scene } of WELCOME_PICTURES) {
    await sharp(paintLandscape(scene, width, height), { raw: { width, height, channels: 3 } })
      .webp({ quality: WEBP_QUALITY, smartSubsample: true })
      .toFile(path.join(folder, file));
  }
  fs.writeFileSync(path.join(folder, "provenance.json"), JSON.stringify(provenance(), null, 2));
}

function provenance() {
  return {
    origin: "Vorlen's own artwork, painted from seeded noise by apps/desktop/artwork.",
    conversion: `8-bit sRGB, encoded as lossy WebP at quality ${WEBP_QUALITY}.`,
    pictures: WELCOME_PICTURES.map(({ scene, ...picture }) => ({
      ...picture,
      title: scene.title,
      seed: scene.seed,
    })),
  };
}

async function cachedArtwork() {
  const cache = path.join(repository, ".cache", `artwork-${sourceDigest()}`);
  if (fs.existsSync(cache)) return cache;
  fs.mkdirSync(path.dirname(cache), { recursive: true });
  const draft = fs.mkdtempSync(`${cache}-`);
  await drawIcons(draft);
  await drawWelcomePictures(path.join(draft, "welcome"));
  // Another build may have finished the same pictures meanwhile.
  if (fs.existsSync(cache)) fs.rmSync(draft, { recursive: true });
  else fs.renameSync(draft, cache);
  return cache;
}

const output = process.env.VORLEN_WEB_OUT ?? path.join(repository, "build/web");
fs.cpSync(await cachedArtwork(), output, { recursive: true });
