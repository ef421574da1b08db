export interface Rect {
  x: number
  y: number
  w: number
  h: number
}
export interface LaidOut<T> extends Rect {
  item: T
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

export function squarifyLayout<T>(rect: Rect, items: readonly T[], sizeOf: (item: T) => number): LaidOut<T>[] {
  const out: LaidOut<T>[] = []
  const sized = items.map((item) => ({ item, size: sizeOf(item) }))
  const total = sized.reduce((a, it) => a + it.size, 0)
  let { x, y, w, h } = rect
  if (total <= 0 || w <= 1 || h <= 1) return out
  // Array.prototype.sort is stable, so equal areas keep the query's order.
  const queue = sized
    .filter((it) => it.size !== 0)
    .map(({ item, size }) => ({ item, area: (size / total) * w * h }))
    .sort((a, b) => b.area - a.area)
  let i = 0
  while (i < queue.length && w > 0.5 && h > 0.5) {
    const side = Math.min(w, h)
    const first = queue[i].area
    let sum = first
    let end = i + 1
    while (end < queue.length) {
      const next = queue[end].area
      if (rowWorst(first, next, sum + next, side) > rowWorst(first, queue[end - 1].area, sum, side)) break
      sum += next
      end++
    }
    const thickness = sum / side
    let offset = 0
    for (let k = i; k < end; k++) {
      const { item, area } = queue[k]
      const length = area / thickness
      if (w >= h) out.push({ item, x, y: y + offset, w: thickness, h: length })
      else out.push({ item, x: x + offset, y, w: length, h: thickness })
      offset += length
    }
    if (w >= h) {
      x += thickness
      w -= thickness
    } else {
      y += thickness
      h -= thickness
    }
    i = end
  }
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

export function treemapColour(name: string, depth: number): [number, number, number] {
  const base = PALETTE[Math.abs(nameHash(name)) % 12]
  const factor = 1 - Math.min(0.15 * depth, 0.45)
  return [Math.round(base[0] * factor), Math.round(base[1] * factor), Math.round(base[2] * factor)]
}

// Label shown inside a rectangle: about 7 px per character.
export function fitLabel(name: string, width: number): string {
  const max = Math.floor(width / 7)
  const chars = [...name]
  return chars.length > max ? chars.slice(0, Math.max(max - 1, 0)).join('') + '…' : name
}

export function lastComponent(name: string): string {
  const parts = name.split(/[\\/]/)
  return parts[parts.length - 1] || name
}

// Tooltip box position: beside the pointer, kept inside the container.
export function tooltipPosition(px: number, py: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.max(0, Math.min(px + 12, width - 220)), top: Math.max(0, Math.min(py + 12, height - 56)) }
}

export function hitTest<T>(rects: readonly LaidOut<T>[], px: number, py: number): LaidOut<T> | undefined {
  return rects.find((r) => px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h)
}
