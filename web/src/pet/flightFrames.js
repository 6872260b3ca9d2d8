// The nine flight frames that ship inside the program: picture size, visible box and the two blank
// eyes the engine draws the pupils into.
import { deepFreeze } from './deepFreeze.js'

// name, w × h (px), box [x, y, w, h] of the visible part, eyes [cx, cy, rx, ry] (the near eye first).
export const flyFrames = deepFreeze([
  {
    name: 'flap_00_blank',
    w: 307,
    h: 254,
    box: [1, 2, 304, 251],
    eyes: [
      [246.5, 179, 25, 32.5],
      [286, 177, 11.5, 28.5],
    ],
  },
  {
    name: 'flap_01_blank',
    w: 304,
    h: 237,
    box: [0, 0, 304, 235],
    eyes: [
      [245.5, 159, 25, 32.5],
      [284.5, 158, 12, 28.5],
    ],
  },
  {
    name: 'flap_02_blank',
    w: 305,
    h: 171,
    box: [1, 0, 302, 170],
    eyes: [
      [244.5, 55.5, 25, 33],
      [283.5, 54, 12, 28.5],
    ],
  },
  {
    name: 'flap_03_blank',
    w: 303,
    h: 246,
    box: [1, 2, 300, 244],
    eyes: [
      [242.5, 58, 25, 32.5],
      [282.5, 57, 12, 28.5],
    ],
  },
  {
    name: 'flap_04_blank',
    w: 302,
    h: 251,
    box: [0, 2, 300, 248],
    eyes: [
      [241.5, 59, 25, 32.5],
      [281.5, 58, 12, 28.5],
    ],
  },
  {
    name: 'flap_05_blank',
    w: 311,
    h: 239,
    box: [1, 0, 308, 239],
    eyes: [
      [250.5, 57, 25, 32.5],
      [291, 56.5, 11.5, 28],
    ],
  },
  {
    name: 'flap_06_blank',
    w: 315,
    h: 166,
    box: [1, 1, 312, 165],
    eyes: [
      [254.5, 58, 25, 32.5],
      [295, 58, 11.5, 28.5],
    ],
  },
  {
    name: 'flap_07_blank',
    w: 313,
    h: 160,
    box: [1, 2, 310, 156],
    eyes: [
      [252.5, 83, 25, 32.5],
      [292.5, 82, 12, 28.5],
    ],
  },
  {
    name: 'glide_00_blank',
    w: 449,
    h: 177,
    box: [0, 0, 449, 175],
    eyes: [
      [277.5, 97, 25, 31.5],
      [317.5, 97.5, 12, 28],
    ],
  },
])

// Where the page finds a flight frame among the program's embedded files.
export function flyFrameUrl(name) {
  return `/qel/fly/v7v_${name}.webp`
}
