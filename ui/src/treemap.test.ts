import { describe, expect, it } from 'vitest'
import {
  fitLabel, hitTest, Layout, nameHash, squarifyLayout, tooltipPosition, treemapColour, worstRatio, type Rect,
} from './treemap'

type Item = { name: string; size: number }
type LaidOut<T> = Rect & { item: T }
const items = (...sizes: number[]): Item[] => sizes.map((size, i) => ({ name: `n${i}`, size }))

// The layout's parallel arrays as one object per rectangle, for readable expectations.
function rectangles<T>(laid: Layout, list: readonly T[]): LaidOut<T>[] {
  return Array.from({ length: laid.count }, (_, k) => ({ item: list[laid.index[k]], ...laid.rect(k) }))
}
const layout = (w: number, h: number, list: Item[], into?: Layout) =>
  rectangles(squarifyLayout({ x: 0, y: 0, w, h }, list.map((it) => it.size), into), list)
const round = (r: LaidOut<Item>) => [r.item.name, +r.x.toFixed(3), +r.y.toFixed(3), +r.w.toFixed(3), +r.h.toFixed(3)]

function overlaps(a: LaidOut<Item>, b: LaidOut<Item>): boolean {
  const eps = 1e-9
  return a.x + eps < b.x + b.w && b.x + eps < a.x + a.w && a.y + eps < b.y + b.h && b.y + eps < a.y + a.h
}

describe('squarifyLayout', () => {
  it('lays out the classic 6,6,4,3,2,2,1 example in rows chosen by the worst ratio', () => {
    // Rows: [6,6] as a left column (ratio 1.5 beats 4 with the third item), then [4,3] along the top, ...
    expect(layout(6, 4, items(6, 6, 4, 3, 2, 2, 1)).map(round)).toEqual([
      ['n0', 0, 0, 3, 2],
      ['n1', 0, 2, 3, 2],
      ['n2', 3, 0, 1.714, 2.333],
      ['n3', 4.714, 0, 1.286, 2.333],
      ['n4', 3, 2.333, 1.2, 1.667],
      ['n5', 4.2, 2.333, 1.2, 1.667],
      ['n6', 5.4, 2.333, 0.6, 1.667],
    ])
  })

  describe.each([
    ['many sizes', 800, 500, items(500, 300, 300, 120, 80, 44, 20, 9, 3, 1, 1)],
    ['one item', 300, 200, items(42)],
    ['tall rectangle', 40, 900, items(5, 4, 3, 2, 1)],
    ['with zeros', 400, 300, items(0, 10, 0, 30, 0)],
    ['powers of two', 1024, 768, items(...Array.from({ length: 20 }, (_, i) => 2 ** i))],
  ])('%s', (_name, w, h, list) => {
    const rects = layout(w, h, list)
    it('keeps every positive item, drops zero sizes', () => {
      expect(rects.map((r) => r.item.name).sort()).toEqual(list.filter((i) => i.size > 0).map((i) => i.name).sort())
    })
    it('preserves the total area and each area share', () => {
      const total = list.reduce((a, i) => a + i.size, 0)
      expect(rects.reduce((a, r) => a + r.w * r.h, 0)).toBeCloseTo(w * h, 6)
      for (const r of rects) expect(r.w * r.h).toBeCloseTo((r.item.size / total) * w * h, 6)
    })
    it('places rectangles inside the area without overlap', () => {
      for (const r of rects) {
        expect(r.x).toBeGreaterThanOrEqual(-1e-9)
        expect(r.y).toBeGreaterThanOrEqual(-1e-9)
        expect(r.x + r.w).toBeLessThanOrEqual(w + 1e-6)
        expect(r.y + r.h).toBeLessThanOrEqual(h + 1e-6)
      }
      for (let i = 0; i < rects.length; i++)
        for (let j = i + 1; j < rects.length; j++) expect(overlaps(rects[i], rects[j])).toBe(false)
    })
  })

  it.each([
    ['no items', 100, 100, items()],
    ['only zero sizes', 100, 100, items(0, 0)],
    ['width of 1', 1, 100, items(3)],
    ['height of 1', 100, 1, items(3)],
  ])('draws nothing for %s', (_n, w, h, list) => {
    expect(layout(w, h, list)).toEqual([])
  })

  it('keeps the query order of equal sizes', () => {
    const list = [{ name: 'b', size: 5 }, { name: 'a', size: 5 }, { name: 'c', size: 5 }]
    expect(layout(90, 30, list).map((r) => r.item.name)).toEqual(['b', 'a', 'c'])
  })

  it('gives the same answer when one layout object is reused for smaller and larger folders', () => {
    const reused = new Layout()
    const big = items(...Array.from({ length: 100 }, (_, i) => (i * 37) % 101))
    const small = items(9, 1, 4)
    layout(400, 300, big, reused)
    expect(layout(400, 300, small, reused)).toEqual(layout(400, 300, small))
    expect(layout(400, 300, big, reused)).toEqual(layout(400, 300, big))
  })

  it('stops when the free rectangle shrinks below half a pixel', () => {
    // The tiny items would need rectangles thinner than 0.5 px after the big one.
    const rects = layout(100, 100, items(1e9, 1, 1))
    expect(rects[0].item.name).toBe('n0')
    expect(rects[0].w * rects[0].h).toBeCloseTo(10000, 3)
    for (const r of rects.slice(1)) expect(r.w * r.h).toBeLessThan(1e-4)
  })
})

describe('worstRatio', () => {
  it.each([
    [[6], 4, 8 / 3],
    [[6, 6], 4, 1.5],
    [[6, 6, 4], 4, 4],
    [[4], 0, Infinity],
    [[0, 0], 4, Infinity],
  ])('areas %j on side %d', (areas, side, expected) => {
    expect(worstRatio(areas, side)).toBeCloseTo(expected, 9)
  })
})

describe('treemapColour', () => {
  it.each([
    ['', 0, [10, 132, 255]],
    ['a', 0, [36, 173, 189]],
    ['hello', 0, [180, 140, 100]],
    ['文件夹', 0, [180, 140, 100]],
    // UTF-16 code units: the emoji is a surrogate pair.
    ['😀', 0, [255, 105, 180]],
    // The hash wraps to -2^31; its absolute value still picks a palette slot.
    ['polygenelubricants', 0, [50, 173, 130]],
    ['', 1, [9, 112, 217]],
    ['', 2, [7, 92, 179]],
    ['', 3, [6, 73, 140]],
    ['', 7, [6, 73, 140]],
  ])('%j at depth %d', (name, depth, rgb) => {
    expect(treemapColour(name, depth)).toEqual(rgb)
  })

  it('hashes like a signed 32-bit 31-multiplier hash', () => {
    expect(nameHash('hello')).toBe(99162322)
    expect(nameHash('polygenelubricants')).toBe(-2147483648)
  })
})

describe('labels and pointer helpers', () => {
  it.each([
    ['short', 70, 'short'],
    ['exactly10c', 70, 'exactly10c'],
    ['eleven char', 70, 'eleven ch…'],
    ['中文名称很长的文件夹', 49, '中文名称很长…'],
  ])('fitLabel(%j, %d)', (name, w, expected) => {
    expect(fitLabel(name, w)).toBe(expected)
  })

  it.each([
    [10, 10, 600, 400, { left: 22, top: 22 }],
    [590, 395, 600, 400, { left: 380, top: 344 }],
    [5, 5, 100, 40, { left: 0, top: 0 }],
  ])('tooltip at (%d,%d) in %dx%d', (x, y, w, h, expected) => {
    expect(tooltipPosition(x, y, w, h)).toEqual(expected)
  })

  it('hit-tests the first rectangle containing the point', () => {
    const laid = squarifyLayout({ x: 0, y: 0, w: 100, h: 50 }, [20, 0, 30])
    expect(laid.index[hitTest(laid, 10, 10)]).toBe(2)
    expect(laid.index[hitTest(laid, 90, 40)]).toBe(0)
    expect(hitTest(laid, 100, 50)).toBe(-1)
  })
})

// The row-building rule written out literally with worstRatio over whole rows; the
// layout's constant-time shortcut must make every same decision.
function referenceLayout(rect: Rect, sizes: number[]): LaidOut<number>[] {
  const out: LaidOut<number>[] = []
  const total = sizes.reduce((a, b) => a + b, 0)
  let { x, y, w, h } = rect
  if (total <= 0 || w <= 1 || h <= 1) return out
  const queue = sizes
    .map((size, index) => ({ item: index, size }))
    .filter((it) => it.size !== 0)
    .map(({ item, size }) => ({ item, area: (size / total) * w * h }))
    .sort((a, b) => b.area - a.area)
  let i = 0
  while (i < queue.length && w > 0.5 && h > 0.5) {
    const side = Math.min(w, h)
    const row = [queue[i].area]
    let end = i + 1
    while (end < queue.length && worstRatio([...row, queue[end].area], side) <= worstRatio(row, side)) {
      row.push(queue[end].area)
      end++
    }
    const thickness = row.reduce((a, b) => a + b, 0) / side
    let offset = 0
    for (let k = i; k < end; k++) {
      const length = queue[k].area / thickness
      if (w >= h) out.push({ item: queue[k].item, x, y: y + offset, w: thickness, h: length })
      else out.push({ item: queue[k].item, x: x + offset, y, w: length, h: thickness })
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

describe('squarifyLayout against the literal rule', () => {
  it('makes the same rows for random, skewed and equal sizes', () => {
    let seed = 7
    const random = () => {
      seed = (Math.imul(seed, 1103515245) + 12345) | 0
      return ((seed >>> 8) & 0xffff) / 0x10000
    }
    const cases: number[][] = [
      Array.from({ length: 300 }, () => Math.floor(random() * 1e6)),
      Array.from({ length: 300 }, () => Math.floor(1e9 / (1 + random() * 400) ** 2)),
      Array.from({ length: 64 }, () => 4096),
      [5, 5, 5, 1, 1, 1, 0, 9],
    ]
    for (const sizes of cases) {
      for (const rect of [{ x: 0, y: 0, w: 1120, h: 640 }, { x: 3, y: 5, w: 300, h: 900 }]) {
        const indexes = sizes.map((_, i) => i)
        expect(rectangles(squarifyLayout(rect, sizes), indexes)).toEqual(referenceLayout(rect, sizes))
      }
    }
  })
})
