import { outlineChannel, packPixel, paintRectangles } from './mapraster'
import { fitLabel, hitTest, Layout, PALETTE_SIZE, paletteSlot, shadedColour, squarifyLayout } from './treemap'

export interface MapItem {
  name: string
  size: number
  isDir: boolean
}

// What drawing needs of one folder's visible children, worked out once when the folder is
// shown so that a redraw (a resize) only lays out and paints.
export interface MapFolder<T extends MapItem> {
  items: readonly T[]
  sizes: Float64Array
  slots: Uint8Array
}

export function mapFolder<T extends MapItem>(items: readonly T[]): MapFolder<T> {
  const sizes = new Float64Array(items.length)
  const slots = new Uint8Array(items.length)
  for (let i = 0; i < items.length; i++) {
    sizes[i] = items[i].size
    slots[i] = paletteSlot(items[i].name)
  }
  return { items, sizes, slots }
}

// Lays out and paints folders onto a canvas, keeping its layout (for hit testing) and its
// pixel buffer from one drawing to the next: a fresh full-canvas buffer per frame would cost
// more than the painting.
export class MapPainter<T extends MapItem> {
  readonly layout = new Layout()
  private drawn: MapFolder<T> | null = null
  private buffer: ArrayBuffer | null = null
  private image: ImageData | null = null
  private fill = new Uint32Array(0)
  private edge = new Uint32Array(0)

  // ctx draws in CSS pixels (width × height) on a canvas of ratio device pixels per CSS pixel;
  // depth is the number of folders descended into.
  draw(
    ctx: CanvasRenderingContext2D,
    width: number,
    height: number,
    ratio: number,
    folder: MapFolder<T>,
    depth: number,
    fmtBytes: (bytes: number) => string,
  ): void {
    const layout = squarifyLayout({ x: 0, y: 0, w: width, h: height }, folder.sizes, this.layout)
    this.colour(folder, depth)
    const image = this.imageFor(ctx.canvas.width, ctx.canvas.height)
    const pixels = { data: new Uint32Array(image.data.buffer, 0, image.width * image.height), width: image.width, height: image.height }
    paintRectangles(pixels, layout, ratio, this.fill, this.edge)
    ctx.putImageData(image, 0, 0)
    this.label(ctx, folder, fmtBytes)
    this.drawn = folder
  }

  // The item under a point of the last drawing (CSS pixels), if any.
  itemAt(px: number, py: number): T | undefined {
    return this.placed(hitTest(this.layout, px, py))
  }

  // The item drawn k-th (largest first), for moving through the map with the keyboard.
  placed(k: number): T | undefined {
    return k < 0 || k >= this.layout.count || !this.drawn ? undefined : this.drawn.items[this.layout.index[k]]
  }

  // Folders are shaded at the current depth, files one level deeper.
  private colour(folder: MapFolder<T>, depth: number): void {
    const fills = new Uint32Array(2 * PALETTE_SIZE)
    const edges = new Uint32Array(2 * PALETTE_SIZE)
    for (let slot = 0; slot < 2 * PALETTE_SIZE; slot++) {
      const [r, g, b] = shadedColour(slot % PALETTE_SIZE, slot < PALETTE_SIZE ? depth : depth + 1)
      fills[slot] = packPixel(r, g, b)
      edges[slot] = packPixel(outlineChannel(r), outlineChannel(g), outlineChannel(b))
    }
    const n = folder.items.length
    if (this.fill.length < n) {
      this.fill = new Uint32Array(n)
      this.edge = new Uint32Array(n)
    }
    for (let i = 0; i < n; i++) {
      const slot = folder.slots[i] + (folder.items[i].isDir ? 0 : PALETTE_SIZE)
      this.fill[i] = fills[slot]
      this.edge[i] = edges[slot]
    }
  }

  private label(ctx: CanvasRenderingContext2D, folder: MapFolder<T>, fmtBytes: (bytes: number) => string): void {
    const { x, y, w, h, index } = this.layout
    for (let k = 0; k < this.layout.count; k++) {
      if (!(w[k] > 42 && h[k] > 18)) continue
      const item = folder.items[index[k]]
      ctx.fillStyle = 'rgba(255,255,255,0.92)'
      ctx.font = `${Math.min(12, Math.max(9, h[k] / 3))}px 'Microsoft YaHei', sans-serif`
      ctx.fillText(fitLabel(item.name, w[k]), x[k] + 4, y[k] + 13)
      if (h[k] > 34 && w[k] > 70) {
        ctx.fillStyle = 'rgba(255,255,255,0.65)'
        ctx.font = `10px 'Microsoft YaHei', sans-serif`
        ctx.fillText(fmtBytes(item.size), x[k] + 4, y[k] + 26)
      }
    }
  }

  // One buffer serves every canvas size up to the largest seen; growing leaves headroom so a
  // window being dragged larger does not allocate on every frame.
  private imageFor(width: number, height: number): ImageData {
    if (this.image && this.image.width === width && this.image.height === height) return this.image
    const bytes = width * height * 4
    if (!this.buffer || this.buffer.byteLength < bytes) this.buffer = new ArrayBuffer(Math.ceil((bytes * 1.25) / 4) * 4)
    this.image = new ImageData(new Uint8ClampedArray(this.buffer, 0, bytes), width, height)
    return this.image
  }
}
