export interface Rect {
  x: number
  y: number
  w: number
  h: number
}

export function worstRatio(areas: readonly number[], side: number): number {
  const s = areas.reduce((a, b) => a + b, 0)
  if (s === 0 || side === 0) return Infinity
  const depth = s / side
  let worst = 0
  for (const a of areas) {
    const length = (a * side) / s
    worst = Math.max(worst, length / depth, depth / length)
  }
  return worst
}

// The row is sorted largest first, so its worst ratio comes from its first or last
// item; computing just those two (with the same arithmetic as worstRatio) gives
// the same answer in constant time.
function rowWorst(first: number, last: number, sum: number, side: number): number {
  if (sum === 0 || side === 0) return Infinity
  const depth = sum / side
  const a = (first * side) / sum
  const b = (last * side) / sum
  return Math.max(0, a / depth, depth / a, b / depth, depth / b)
}

// One layout's rectangles as parallel arrays: rectangle k covers (x[k], y[k], w[k], h[k]) and
// stands for item index[k]. A folder can hold 100,000 children, so nothing here is an object
// per rectangle, and the arrays are kept and reused from one drawing to the next.
export class Layout {
  count = 0
  index = new Uint32Array(0)
  x = new Float64Array(0)
  y = new Float64Array(0)
  w = new Float64Array(0)
  h = new Float64Array(0)
  // Scratch for the layout itself: each item's area, and the sort's second buffer.
  area = new Float64Array(0)
  spare = new Uint32Array(0)

  reserve(items: number): void {
    if (this.index.length >= items) return
    const n = Math.max(items, Math.ceil(this.index.length * 1.5))
    this.index = new Uint32Array(n)
    this.x = new Float64Array(n)
    this.y = new Float64Array(n)
    this.w = new Float64Array(n)
    this.h = new Float64Array(n)
    this.area = new Float64Array(n)
    this.spare = new Uint32Array(n)
  }

  rect(k: number): Rect {
    return { x: this.x[k], y: this.y[k], w: this.w[k], h: this.h[k] }
  }
}

// Stable sort of the item numbers in order[0, n) by area, largest first. Children usually come
// already sorted from the back end, so that case costs one pass; otherwise a bottom-up merge
// sort over typed arrays, which keeps equal areas in their given order.
type Indexes = Uint32Array<ArrayBuffer>

function sortByAreaDescending(order: Indexes, spare: Indexes, area: Float64Array, n: number): Indexes {
  let sorted = true
  for (let k = 1; k < n && sorted; k++) sorted = area[order[k - 1]] >= area[order[k]]
  if (sorted) return order
  const RUN = 16
  for (let lo = 0; lo < n; lo += RUN) {
    const hi = Math.min(lo + RUN, n)
    for (let k = lo + 1; k < hi; k++) {
      const item = order[k]
      const a = area[item]
      let j = k - 1
      while (j >= lo && area[order[j]] < a) {
        order[j + 1] = order[j]
        j--
      }
      order[j + 1] = item
    }
  }
  let src = order
  let dst = spare
  for (let width = RUN; width < n; width *= 2) {
    for (let lo = 0; lo < n; lo += 2 * width) {
      const mid = Math.min(lo + width, n)
      const hi = Math.min(lo + 2 * width, n)
      let i = lo
      let j = mid
      let k = lo
      while (i < mid && j < hi) dst[k++] = area[src[j]] > area[src[i]] ? src[j++] : src[i++]
      while (i < mid) dst[k++] = src[i++]
      while (j < hi) dst[k++] = src[j++]
    }
    const t = src
    src = dst
    dst = t
  }
  return src
}

// Squarified treemap of the items with the given sizes inside rect; zero sizes are left out.
// Rectangles come out largest first, which is also the order hit testing searches.
export function squarifyLayout(rect: Rect, sizes: ArrayLike<number>, into: Layout = new Layout()): Layout {
  const out = into
  out.count = 0
  let { x, y, w, h } = rect
  let total = 0
  for (let i = 0; i < sizes.length; i++) total += sizes[i]
  if (total <= 0 || w <= 1 || h <= 1) return out
  out.reserve(sizes.length)
  // The rectangles' own index array doubles as the sort's input; the sort may hand back the
  // scratch array instead, in which case the two swap roles.
  const area = out.area
  let n = 0
  for (let i = 0; i < sizes.length; i++) {
    if (sizes[i] === 0) continue
    area[i] = (sizes[i] / total) * w * h
    out.index[n++] = i
  }
  const queue = sortByAreaDescending(out.index, out.spare, area, n)
  if (queue !== out.index) {
    out.spare = out.index
    out.index = queue
  }
  let i = 0
  while (i < n && w > 0.5 && h > 0.5) {
    const side = Math.min(w, h)
    const first = area[queue[i]]
    let sum = first
    let end = i + 1
    while (end < n) {
      const next = area[queue[end]]
      if (rowWorst(first, next, sum + next, side) > rowWorst(first, area[queue[end - 1]], sum, side)) break
      sum += next
      end++
    }
    const thickness = sum / side
    const column = w >= h
    let offset = 0
    for (let k = i; k < end; k++) {
      const length = area[queue[k]] / thickness
      if (column) {
        out.x[k] = x
        out.y[k] = y + offset
        out.w[k] = thickness
        out.h[k] = length
      } else {
        out.x[k] = x + offset
        out.y[k] = y
        out.w[k] = length
        out.h[k] = thickness
      }
      offset += length
    }
    if (column) {
      x += thickness
      w -= thickness
    } else {
      y += thickness
      h -= thickness
    }
    i = end
  }
  out.count = i
  return out
}

const PALETTE: readonly [number, number, number][] = [
  [10, 132, 255], [36, 173, 189], [76, 148, 224], [94, 92, 230], [125, 90, 224], [255, 159, 10],
  [255, 110, 110], [255, 105, 180], [50, 173, 130], [140, 170, 90], [180, 140, 100], [100, 120, 160],
]

export function nameHash(name: string): number {
  let hash = 0
  for (let i = 0; i < name.length; i++) hash = (Math.imul(hash, 31) + name.charCodeAt(i)) | 0
  return hash
}

export const PALETTE_SIZE = PALETTE.length

export function paletteSlot(name: string): number {
  return Math.abs(nameHash(name)) % PALETTE_SIZE
}

export function shadedColour(slot: number, depth: number): [number, number, number] {
  const base = PALETTE[slot]
  const factor = 1 - Math.min(0.15 * depth, 0.45)
  return [Math.round(base[0] * factor), Math.round(base[1] * factor), Math.round(base[2] * factor)]
}

export function treemapColour(name: string, depth: number): [number, number, number] {
  return shadedColour(paletteSlot(name), depth)
}

// Label shown inside a rectangle: about 7 px per character.
export function fitLabel(name: string, width: number): string {
  const max = Math.floor(width / 7)
  const chars = [...name]
  return chars.length > max ? chars.slice(0, Math.max(max - 1, 0)).join('') + '…' : name
}

// Tooltip box position: beside the pointer, kept inside the container.
export function tooltipPosition(px: number, py: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.max(0, Math.min(px + 12, width - 220)), top: Math.max(0, Math.min(py + 12, height - 56)) }
}

// The first rectangle containing the point, or -1.
export function hitTest(layout: Layout, px: number, py: number): number {
  const { x, y, w, h } = layout
  for (let k = 0; k < layout.count; k++) {
    if (px >= x[k] && px < x[k] + w[k] && py >= y[k] && py < y[k] + h[k]) return k
  }
  return -1
}
