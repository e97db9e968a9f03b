// Paints a scene back to front. Lengths are in picture heights, so any size shows the same view.
import { clamp, crest, fractal, hash, mix, noise, smoothstep } from "./noise.js";

const mixColour = (from, to, share) => from.map((part, at) => mix(part, to[at], share));

class Canvas {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.pixels = new Float32Array(width * height * 3);
  }

  blend(x, y, colour, opacity) {
    const at = (y * this.width + x) * 3;
    for (let part = 0; part < 3; part++) {
      this.pixels[at + part] += (colour[part] - this.pixels[at + part]) * opacity;
    }
  }

  colourAt(x, y) {
    const column = Math.round(clamp(x / (this.width - 1)) * (this.width - 1));
    const row = Math.round(clamp(y / (this.height - 1)) * (this.height - 1));
    const at = (row * this.width + column) * 3;
    return [this.pixels[at], this.pixels[at + 1], this.pixels[at + 2]];
  }

  /** Visits every pixel from row `top` down, with its position in picture heights. */
  each(top, visit) {
    for (let y = Math.max(0, Math.floor(top)); y < this.height; y++) {
      for (let x = 0; x < this.width; x++) visit(x, y, x / this.height, y / this.height);
    }
  }
}

function sunDistance(canvas, scene, u, v) {
  const across = u - (scene.sunAcross * canvas.width) / canvas.height;
  return Math.sqrt(across ** 2 + (v - scene.sunDown) ** 2);
}

function paintSky(canvas, scene) {
  canvas.each(0, (x, y, u, v) => {
    const height = v / (scene.skyline - scene.relief * 0.35);
    const distance = sunDistance(canvas, scene, u, v);
    canvas.blend(x, y, scene.zenith, 1);
    canvas.blend(x, y, scene.sky, smoothstep(-0.15, 0.65, height));
    canvas.blend(x, y, scene.horizon, smoothstep(0.3, 1, height));
    canvas.blend(x, y, scene.horizon, 0.8 * Math.exp(-distance * 4));
    if (v < scene.skyline) paintCloud(canvas, scene, x, y, distance);
    canvas.blend(x, y, scene.sun, Math.exp(-distance * 11));
    canvas.blend(x, y, [255, 253, 245], smoothstep(0.03, 0.016, distance));
  });
}

function paintCloud(canvas, scene, x, y, distanceToSun) {
  // A flat layer seen in perspective: clouds shrink and flatten towards the horizon.
  const depth = 1 / (scene.skyline + 0.12 - y / canvas.height);
  const across = ((x - canvas.width / 2) / canvas.height) * depth;
  const density = fractal(across * 1.1 + scene.seed, depth * 2.6, 6) + scene.cloudCover - 1;
  if (density <= 0) return;
  const lit = 0.35 + 0.65 * Math.exp(-distanceToSun * 1.6);
  canvas.blend(x, y, scene.horizon, smoothstep(0, 0.16, density) * lit);
  canvas.blend(x, y, scene.haze, smoothstep(0.08, 0.3, density) * 0.6);
}

/** How far conifers rise above the ground at `u`. */
function treeline(u, size, seed) {
  const spacing = size * 0.2;
  const nearest = Math.round(u / spacing);
  let tallest = 0;
  for (let tree = nearest - 2; tree <= nearest + 2; tree++) {
    const offset = Math.abs(u - (tree + hash(tree, seed) - 0.5) * spacing);
    const stand = 0.35 + noise(tree * 0.09, seed);
    const boughs = noise((u / size) * 55, seed) * offset * 2.2;
    const top = size * stand * mix(0.55, 1, hash(tree, seed + 1));
    tallest = Math.max(tallest, top - offset * 3.2 - boughs);
  }
  return tallest;
}

/** The top edge of one ridge for every column. `nearness` runs from 0 (farthest) to 1. */
function ridgeOutline(canvas, scene, ridge, nearness, foot) {
  const seed = scene.seed * 13 + ridge * 7;
  const relief = scene.relief * mix(1.15, scene.lake ? 0.35 : 1.1, nearness);
  const wooded = ridge >= scene.ridges - scene.wooded;
  return Array.from({ length: canvas.width }, (_, x) => {
    const u = x / canvas.height;
    const shape = scene.sharp ? crest : undefined;
    const ground = fractal(u * mix(2.1, 1.2, nearness) + seed, seed, scene.octaves, shape);
    // Around a lake the near shores fall away to the middle, which opens the view.
    const fromMiddle = Math.abs(x / canvas.width - scene.sunAcross);
    const valley = scene.lake ? mix(0.8 - nearness, 1.5, smoothstep(0, 0.6, fromMiddle)) : 1;
    const trees = wooded
      ? treeline(u, mix(0.008, scene.lake ? 0.04 : 0.1, nearness ** 2), seed)
      : 0;
    return foot - relief * ground * valley - trees;
  });
}

function paintRidge(canvas, scene, ridge) {
  const nearness = ridge / (scene.ridges - 1);
  const foot = scene.skyline + (scene.lake ? 0 : (1.04 - scene.skyline) * nearness ** 1.35);
  const outline = ridgeOutline(canvas, scene, ridge, nearness, foot);
  const body = mixColour(scene.haze, scene.land, mix(0.1, 1, nearness ** 1.15));
  const mist = mixColour(scene.haze, scene.horizon, 0.55 * (1 - nearness));
  const rock = scene.sharp ? 0.8 * (1 - nearness) + 0.1 : 0;

  canvas.each(Math.min(...outline) * canvas.height, (x, y, u, v) => {
    const below = v - outline[x];
    const cover = clamp(below * canvas.height + 0.5);
    if (cover === 0 || v > foot + 0.3) return;
    canvas.blend(x, y, body, cover);
    if (rock > 0) {
      const facing = rockFacing(u + ridge * 3, v, scene.seed) * rock * cover;
      canvas.blend(x, y, facing > 0 ? scene.horizon : scene.land, Math.min(0.4, Math.abs(facing)));
    }
    if (scene.wooded === 0) canvas.blend(x, y, scene.horizon, cover * sandLight(u, below, ridge));
    const drift = 0.5 + fractal(u * 2.5 + ridge * 9, v * 11 + scene.seed, 3);
    const lying = smoothstep(foot - scene.relief * 0.65, foot + 0.06, v) * drift * scene.mist;
    canvas.blend(x, y, mist, cover * clamp(lying * (1 - nearness * 0.8)));
    const flare = Math.exp(-sunDistance(canvas, scene, u, v) * 5);
    canvas.blend(x, y, scene.horizon, cover * flare * 0.8);
  });
}

/** Positive where a rock face turns to the light, negative where it turns away. */
function rockFacing(u, v, seed) {
  const bend = noise(u * 7, v * 7) * 0.9;
  const surface = (across) => fractal(across * 11 + bend + seed, v * 8 + bend, 5, crest);
  return (surface(u + 0.003) - surface(u)) * 2.4;
}

/** Light grazing a dune's crest and the ripples below it. */
function sandLight(u, below, ridge) {
  const ripple = Math.sin(below * (1500 - ridge * 190) + noise(u * 9, below * 22) * 16);
  return Math.exp(-below * 16) * noise(u * 1.7, ridge * 3) * (0.5 + 0.014 * ridge * ripple);
}

function paintLake(canvas, scene) {
  const shore = Math.floor(scene.skyline * canvas.height);
  canvas.each(shore, (x, y, u, v) => {
    const near = (v - scene.skyline) / (1 - scene.skyline);
    const wave = fractal((u * 5) / (near + 0.4), 70 / (near + 0.55), 3) - 0.5;
    const sway = wave * canvas.height * (0.006 + 0.045 * near);
    canvas.blend(
      x,
      y,
      canvas.colourAt(x + sway * 0.4, Math.min(shore - 1, 2 * shore - y + sway)),
      1,
    );
    canvas.blend(x, y, scene.zenith, 0.14 + 0.3 * near);
    canvas.blend(x, y, scene.land, 0.3 * near ** 2);
    canvas.blend(x, y, scene.haze, 0.4 * Math.exp(-Math.abs(near) * 26) * noise(u * 3, v * 90));
  });
}

/** A lens's darker corners, and grain that keeps the gradients from banding. */
function develop(canvas) {
  const bytes = new Uint8ClampedArray(canvas.pixels.length);
  canvas.each(0, (x, y) => {
    const falloff = 1 - 0.36 * ((x / canvas.width - 0.5) ** 2 + (y / canvas.height - 0.5) ** 2);
    const grain = (hash(x, y) - 0.5) * 3;
    const at = (y * canvas.width + x) * 3;
    for (let part = at; part < at + 3; part++) bytes[part] = canvas.pixels[part] * falloff + grain;
  });
  return bytes;
}

/** Returns the picture as rows of 8-bit RGB. */
export function paintLandscape(scene, width, height) {
  const canvas = new Canvas(width, height);
  paintSky(canvas, scene);
  for (let ridge = 0; ridge < scene.ridges; ridge++) paintRidge(canvas, scene, ridge);
  if (scene.lake) paintLake(canvas, scene);
  return develop(canvas);
}
