// Seeded randomness for the painter: the same seed always paints the same picture.

export const mix = (from, to, share) => from + (to - from) * share;
export const clamp = (value) => Math.min(1, Math.max(0, value));

/** Eases from 0 at `low` to 1 at `high`. */
export function smoothstep(low, high, value) {
  const share = clamp((value - low) / (high - low));
  return share * share * (3 - 2 * share);
}

/** A number in [0, 1) that depends only on the two integers. */
export function hash(x, y) {
  let bits = Math.imul(x, 0x27d4eb2d) ^ Math.imul(y, 0x165667b1);
  bits = Math.imul(bits ^ (bits >>> 15), 0x2c1b3c6d);
  bits = Math.imul(bits ^ (bits >>> 13), 0x297a2d39);
  return ((bits ^ (bits >>> 16)) >>> 0) / 2 ** 32;
}

/** Draws numbers between two bounds. */
export function randomSource(seed) {
  let drawn = 0;
  return (low, high) => mix(low, high, hash(seed, ++drawn));
}

export function noise(x, y) {
  const column = Math.floor(x);
  const row = Math.floor(y);
  const across = smoothstep(0, 1, x - column);
  return mix(
    mix(hash(column, row), hash(column + 1, row), across),
    mix(hash(column, row + 1), hash(column + 1, row + 1), across),
    smoothstep(0, 1, y - row),
  );
}

/** Noise with detail at several scales, in [0, 1]. `shape` is applied to each scale. */
export function fractal(x, y, octaves, shape = (value) => value) {
  let sum = 0;
  let total = 0;
  for (let octave = 0, weight = 1, scale = 1; octave < octaves; octave++) {
    sum += weight * shape(noise(x * scale + octave * 17.3, y * scale + octave * 5.1));
    total += weight;
    weight *= 0.5;
    scale *= 2.07;
  }
  return sum / total;
}

/** Folds noise into sharp crests. */
export const crest = (value) => 1 - Math.abs(2 * value - 1);
