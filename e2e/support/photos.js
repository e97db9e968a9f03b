// Makes JPEGs that look and read like a camera's, from the application's own artwork.
import fs from "node:fs";
import path from "node:path";
import sharp from "sharp";
import { paintLandscape } from "../../apps/desktop/artwork/landscape.js";
import { WELCOME_PICTURES } from "../../apps/desktop/artwork/scenes.js";

const FIRST_SHOT = Date.UTC(2024, 4, 18, 5, 30);

export const photoName = (index, prefix = "IMG_") =>
  `${prefix}${String(index + 1).padStart(4, "0")}.jpg`;

function exif(index, secondsApart, firstShot) {
  const taken = new Date(firstShot + index * secondsApart * 1000).toISOString();
  return {
    IFD0: { Make: "Vorlen", Model: "Field One" },
    IFD2: {
      DateTimeOriginal: taken.slice(0, 19).replaceAll("-", ":").replace("T", " "),
      ExposureTime: "1/250",
      FNumber: "8/1",
      ISOSpeedRatings: "100",
      FocalLength: "35/1",
    },
  };
}

/**
 * Fills `folder` with photos `width` pixels wide, each painted at `painted` and scaled up, the
 * first taken at `firstShot`; with `dated` false they do not say when they were taken. With `burst`
 * every photo is of the first scene, each a little brighter, as a camera's frames of one moment.
 */
export async function makePhotos(
  folder,
  {
    count,
    width = 3000,
    painted = 240,
    secondsApart = 60,
    firstShot = FIRST_SHOT,
    dated = true,
    prefix = "IMG_",
    burst = false,
  },
) {
  fs.mkdirSync(folder, { recursive: true });
  const raw = { width: painted, height: Math.round(painted / 1.5), channels: 3 };
  const files = Array.from({ length: count }, (_, index) => {
    const { scene } = WELCOME_PICTURES[burst ? 0 : index % WELCOME_PICTURES.length];
    const picture = sharp(paintLandscape(scene, raw.width, raw.height), { raw }).resize(width);
    const painting = burst ? picture.modulate({ brightness: 1 + index * 0.04 }) : picture;
    return (dated ? painting.withExif(exif(index, secondsApart, firstShot)) : painting)
      .jpeg({ quality: 90 })
      .toFile(path.join(folder, photoName(index, prefix)));
  });
  await Promise.all(files);
  return folder;
}
