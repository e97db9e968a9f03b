// What the welcome pictures show: three imaginary shoots, each a place under changing light.
import { randomSource } from "./noise.js";

const rgb = (hex) => [0, 2, 4].map((at) => Number.parseInt(hex.slice(at, at + 2), 16));

function light(colours) {
  const [zenith, sky, horizon, sun, haze, land] = colours.split(" ").map(rgb);
  return { zenith, sky, horizon, sun, haze, land };
}

const PLACES = [
  {
    title: "Mountain lake",
    terrain: { ridges: 5, relief: 0.3, octaves: 7, sharp: true, wooded: 2, lake: true, mist: 0.6 },
    lights: [
      light("1b2c56 8a7aa6 ffb98a ffe2b0 9a86aa 0c1424"),
      light("1f5a92 7fb0d0 fbe6c4 fff6dc 8fb0c8 0b1f26"),
      light("171c40 70508a ff8c62 ffc890 7a5684 0d0c1c"),
      light("123a52 5a9aa8 ffd9a0 fff0c8 6f9ea6 07181e"),
    ],
  },
  {
    title: "Dunes",
    terrain: {
      ridges: 6,
      relief: 0.2,
      octaves: 2,
      sharp: false,
      wooded: 0,
      lake: false,
      mist: 0.3,
    },
    lights: [
      light("3f7396 d8b9a0 ffd9a0 fff4d6 eaa872 59200f"),
      light("2c2450 b8607a ffa866 ffe0a0 d0705e 2e1020"),
      light("2f6fa8 9cc4dc f8e8cc fffaf0 ecc08c 8a4018"),
      light("101838 4c4680 e89a86 ffd8b8 86608a 1a1028"),
    ],
  },
  {
    title: "Forest in the mist",
    terrain: { ridges: 7, relief: 0.17, octaves: 5, sharp: false, wooded: 6, lake: false, mist: 1 },
    lights: [
      light("5d8c96 b9cfc4 fbeec8 fffbe6 a8c0ae 06201a"),
      light("70808c d8c0a0 ffd08a fff0c0 d0a874 1c1a0c"),
      light("28486c 86a8c0 e6e6dc ffffff 8aa8bc 081826"),
      light("4a5682 c8a0ac ffd0b0 fff0dc b098aa 141828"),
    ],
  },
];

const FRAMES_PER_SET = 16;
const UPRIGHT_FRAMES = [3, 9];

function compose(place, lightIndex, seed) {
  const random = randomSource(seed);
  const horizon = place.terrain.lake ? random(0.6, 0.68) : random(0.46, 0.58);
  return {
    ...place.terrain,
    ...place.lights[lightIndex % place.lights.length],
    title: place.title,
    seed,
    skyline: horizon,
    sunAcross: random(0.2, 0.8),
    sunDown: horizon - place.terrain.relief * random(0.75, 1.25),
    cloudCover: random(0.35, 0.62),
  };
}

function setPictures(place, placeIndex) {
  return Array.from({ length: FRAMES_PER_SET }, (_, index) => {
    const frame = index + 1;
    const [width, height] = UPRIGHT_FRAMES.includes(frame) ? [320, 480] : [480, 320];
    return {
      file: `set${placeIndex + 1}-${String(frame).padStart(2, "0")}.webp`,
      width,
      height,
      scene: compose(place, index + Math.floor(index / 4), (placeIndex + 1) * 100 + frame),
    };
  });
}

export const WELCOME_PICTURES = [
  { file: "hero-01@2x.webp", width: 1600, height: 1067, scene: compose(PLACES[0], 0, 7) },
  ...PLACES.flatMap(setPictures),
];
