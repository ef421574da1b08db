import type { Layout } from './treemap'

// The map's rectangles are painted straight into device pixels and handed to the canvas in
// one putImageData: two 2D calls per rectangle cost far more than the pixels themselves once a
// folder has thousands of children. Edges are rounded to whole device pixels; at the usual
// device pixel ratios that moves an edge by at most a quarter of a CSS pixel, and it keeps
// neighbouring rectangles seamless.

export interface Pixels {
  data: Uint32Array
  width: number
  height: number
}

// Each rectangle's 1 px outline is black at 45 % over its own opaque fill, which leaves the
// fill at 55 %; the canvas would store that alpha as 115/255, so the same figure is used here.
const OUTLINE_ALPHA = 115

export function outlineChannel(channel: number): number {
  return Math.round((channel * (255 - OUTLINE_ALPHA)) / 255)
}

const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1

// An opaque colour as one pixel of ImageData (bytes R, G, B, A in memory).
export function packPixel(r: number, g: number, b: number): number {
  return LITTLE_ENDIAN ? ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 255) >>> 0
}

function span(data: Uint32Array, start: number, end: number, value: number): void {
  if (end - start > 24) data.fill(value, start, end)
  else for (let p = start; p < end; p++) data[p] = value
}

function clamp(v: number, limit: number): number {
  return Math.min(Math.max(v, 0), limit)
}

// Clears the pixels, then paints every laid-out rectangle: its box in fill[item], and a band one
// CSS pixel wide along the inside of its edges in edge[item] (the whole box when it is thinner
// than two bands). Colours are indexed by the item each rectangle stands for.
export function paintRectangles(
  pixels: Pixels,
  layout: Layout,
  ratio: number,
  fill: Uint32Array,
  edge: Uint32Array,
): void {
  const { data, width, height } = pixels
  data.fill(0, 0, width * height)
  const band = Math.max(1, Math.round(ratio))
  const { x, y, w, h, index } = layout
  for (let k = 0; k < layout.count; k++) {
    // The box and its inner part in device pixels, before cutting to the canvas, so that a
    // box reaching past the canvas gets no outline along the cut.
    const x0 = Math.round(x[k] * ratio)
    const x1 = Math.round((x[k] + w[k]) * ratio)
    const y0 = Math.round(y[k] * ratio)
    const y1 = Math.round((y[k] + h[k]) * ratio)
    const hasInside = x0 + band < x1 - band && y0 + band < y1 - band
    const left = clamp(x0, width)
    const right = clamp(x1, width)
    const insideLeft = clamp(x0 + band, width)
    const insideRight = clamp(x1 - band, width)
    const item = index[k]
    const inside = fill[item]
    const outline = edge[item]
    for (let row = clamp(y0, height), last = clamp(y1, height); row < last; row++) {
      const at = row * width
      if (!hasInside || row < y0 + band || row >= y1 - band) {
        span(data, at + left, at + right, outline)
      } else {
        span(data, at + left, at + insideLeft, outline)
        span(data, at + insideLeft, at + insideRight, inside)
        span(data, at + insideRight, at + right, outline)
      }
    }
  }
}
