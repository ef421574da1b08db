import { describe, expect, it } from 'vitest'
import { outlineChannel, packPixel, paintRectangles } from './mapraster'
import { Layout, type Rect } from './treemap'

// Rectangle k stands for item k; item k is filled with letter k and outlined with its capital,
// so a painted buffer reads as a small picture ('.' = untouched, cleared pixel).
const LETTERS = 'abcdefgh'
const fill = Uint32Array.from(LETTERS, (_, k) => k + 1)
const edge = Uint32Array.from(LETTERS, (_, k) => k + 101)

function layoutOf(rects: Rect[]): Layout {
  const layout = new Layout()
  layout.reserve(rects.length)
  rects.forEach((r, k) => {
    layout.index[k] = k
    layout.x[k] = r.x
    layout.y[k] = r.y
    layout.w[k] = r.w
    layout.h[k] = r.h
  })
  layout.count = rects.length
  return layout
}

function paint(width: number, height: number, ratio: number, rects: Rect[], before = 0): string[] {
  const data = new Uint32Array(width * height).fill(before)
  paintRectangles({ data, width, height }, layoutOf(rects), ratio, fill, edge)
  const rows: string[] = []
  for (let row = 0; row < height; row++) {
    let line = ''
    for (const v of data.subarray(row * width, (row + 1) * width)) {
      line += v === 0 ? '.' : v > 100 ? LETTERS[v - 101].toUpperCase() : LETTERS[v - 1]
    }
    rows.push(line)
  }
  return rows
}

describe('paintRectangles', () => {
  it.each([
    {
      name: 'a one-pixel outline inside each box at ratio 1',
      size: [7, 4],
      ratio: 1,
      rects: [{ x: 0, y: 0, w: 4, h: 4 }, { x: 4, y: 0, w: 3, h: 4 }],
      picture: ['AAAABBB', 'AaaABbB', 'AaaABbB', 'AAAABBB'],
    },
    {
      name: 'an outline two device pixels wide at ratio 2',
      size: [10, 6],
      ratio: 2,
      rects: [{ x: 0, y: 0, w: 5, h: 3 }],
      picture: ['AAAAAAAAAA', 'AAAAAAAAAA', 'AAaaaaaaAA', 'AAaaaaaaAA', 'AAAAAAAAAA', 'AAAAAAAAAA'],
    },
    {
      name: 'boxes thinner than two outlines drawn as outline only',
      size: [6, 3],
      ratio: 2,
      rects: [{ x: 0, y: 0, w: 1.5, h: 1.5 }, { x: 1.5, y: 0, w: 1.5, h: 1.5 }],
      picture: ['AAABBB', 'AAABBB', 'AAABBB'],
    },
    {
      name: 'fractional edges rounded the same way on both sides, so neighbours meet without a gap',
      size: [8, 3],
      ratio: 1,
      rects: [{ x: 0, y: 0, w: 2.6, h: 3 }, { x: 2.6, y: 0, w: 2.8, h: 3 }, { x: 5.4, y: 0, w: 2.6, h: 3 }],
      picture: ['AAABBCCC', 'AaABBCcC', 'AAABBCCC'],
    },
    {
      name: 'a rectangle narrower than half a device pixel left out',
      size: [4, 2],
      ratio: 1,
      rects: [{ x: 0, y: 0, w: 2.2, h: 2 }, { x: 2.2, y: 0, w: 0.2, h: 2 }, { x: 2.4, y: 0, w: 1.6, h: 2 }],
      picture: ['AACC', 'AACC'],
    },
    {
      name: 'parts outside the canvas cut off',
      size: [4, 3],
      ratio: 1,
      rects: [{ x: -2, y: 1, w: 9, h: 5 }],
      picture: ['....', 'AAAA', 'aaaa'],
    },
  ])('$name', ({ size: [width, height], ratio, rects, picture }) => {
    expect(paint(width, height, ratio, rects)).toEqual(picture)
  })

  it('clears what the previous drawing left outside the new rectangles', () => {
    expect(paint(4, 2, 1, [{ x: 0, y: 0, w: 2, h: 2 }], 7)).toEqual(['AA..', 'AA..'])
  })

  it('paints only the first count rectangles of a reused layout', () => {
    const layout = layoutOf([{ x: 0, y: 0, w: 2, h: 1 }, { x: 2, y: 0, w: 2, h: 1 }])
    layout.count = 1
    const data = new Uint32Array(4)
    paintRectangles({ data, width: 4, height: 1 }, layout, 1, fill, edge)
    expect([...data]).toEqual([101, 101, 0, 0])
  })
})

describe('pixel colours', () => {
  it('packs an opaque colour as the bytes R, G, B, A', () => {
    expect([...new Uint8Array(Uint32Array.of(packPixel(10, 132, 255)).buffer)]).toEqual([10, 132, 255, 255])
  })

  it.each([
    [255, 140],
    [10, 5],
    [0, 0],
    [132, 72],
  ])('outlines channel %d as %d (45 %% black over it)', (channel, outlined) => {
    expect(outlineChannel(channel)).toBe(outlined)
  })
})
