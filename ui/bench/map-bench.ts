// Times the space map's real layout and drawing code on synthetic folders; the runner reads
// window.__benchResult once `done` is set.
import { prepareCanvas } from '../src/canvas'
import { fmtBytes } from '../src/format'
import { mapFolder, MapPainter, type MapItem } from '../src/mapdraw'
import { Layout, squarifyLayout } from '../src/treemap'

interface CaseResult {
  children: number
  rects: number
  reps: number
  layoutMs: number[]
  drawMs: number[]
  medianLayoutMs: number
  medianDrawMs: number
  // Where the time goes: taking in the children and sizing the canvas, laying out and
  // painting, the deferred rasterisation.
  medianPrepareMs: number
  medianPaintMs: number
  medianRasterMs: number
}
interface BenchResult {
  done: boolean
  devicePixelRatio: number
  width: number
  height: number
  cases: CaseResult[]
  error?: string
}
declare global {
  interface Window {
    __benchResult?: BenchResult
  }
}

// Seeded so every run draws the same folder.
function rng(seed: number): () => number {
  let s = seed >>> 0
  return () => {
    s = (s + 0x6d2b79f5) >>> 0
    let t = s
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

const STEMS = ['report', 'IMG', 'backup', 'setup', 'cache', 'data', '项目资料', '会议纪要', 'node_modules', 'log', 'video', '照片']
const EXTS = ['.txt', '.jpg', '.mp4', '.zip', '.pdf', '.dll', '.exe', '.log', '.docx', '.iso', '']

// File sizes on disks are heavy-tailed: a Pareto draw (shape 1.1, from 4 KiB, capped at 64 GiB).
function folder(n: number, seed: number): MapItem[] {
  const rand = rng(seed)
  const items: MapItem[] = []
  for (let i = 0; i < n; i++) {
    const size = Math.min(Math.round(4096 / Math.pow(1 - rand(), 1 / 1.1)), 64 * 2 ** 30)
    const isDir = rand() < 0.2
    const stem = STEMS[Math.floor(rand() * STEMS.length)]
    const name = isDir ? `${stem}_${i}` : `${stem}_${i}${EXTS[Math.floor(rand() * EXTS.length)]}`
    items.push({ name, size, isDir })
  }
  return items
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b)
  const m = s.length >> 1
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()))
}

async function run(): Promise<BenchResult> {
  const params = new URLSearchParams(location.search)
  const sizes = (params.get('n') ?? '10000,100000').split(',').map(Number)
  const reps = Number(params.get('reps') ?? 7)
  const canvas = document.getElementById('map') as HTMLCanvasElement
  const wrap = document.getElementById('wrap') as HTMLDivElement
  const result: BenchResult = {
    done: false,
    devicePixelRatio: window.devicePixelRatio,
    width: wrap.clientWidth,
    height: wrap.clientHeight,
    cases: [],
  }
  for (const n of sizes) {
    const items = folder(n, n)
    const layoutMs: number[] = []
    const drawMs: number[] = []
    const prepareMs: number[] = []
    const paintMs: number[] = []
    const rasterMs: number[] = []
    const painter = new MapPainter<MapItem>()
    const layoutOnly = new Layout()
    let rects = 0
    // One untimed warm-up run lets the JIT settle and the painter size its buffers, as the
    // view's painter has after its first drawing.
    for (let rep = -1; rep < reps; rep++) {
      await nextFrame()
      // As the view does when a folder is shown: take in its children, size the canvas, lay
      // out and paint.
      const t0 = performance.now()
      const shown = mapFolder(items)
      const prepared = prepareCanvas(canvas, wrap, 10)
      if (!prepared) throw new Error('canvas too small')
      const { ctx, width, height, ratio } = prepared
      const t1 = performance.now()
      painter.draw(ctx, width, height, ratio, shown, 0, fmtBytes)
      const t2 = performance.now()
      // Chromium defers canvas rasterisation; reading a pixel back makes the paint happen now.
      ctx.getImageData(0, 0, 1, 1)
      const t3 = performance.now()
      // The layout alone, for the split; not part of the total.
      const tl = performance.now()
      squarifyLayout({ x: 0, y: 0, w: width, h: height }, shown.sizes, layoutOnly)
      const tLaid = performance.now()
      rects = painter.layout.count
      if (rep >= 0) {
        layoutMs.push(tLaid - tl)
        drawMs.push(t3 - t0)
        prepareMs.push(t1 - t0)
        paintMs.push(t2 - t1)
        rasterMs.push(t3 - t2)
      }
    }
    result.cases.push({
      children: n,
      rects,
      reps,
      layoutMs,
      drawMs,
      medianLayoutMs: median(layoutMs),
      medianDrawMs: median(drawMs),
      medianPrepareMs: median(prepareMs),
      medianPaintMs: median(paintMs),
      medianRasterMs: median(rasterMs),
    })
  }
  result.done = true
  return result
}

run().then(
  (r) => (window.__benchResult = r),
  (e: unknown) =>
    (window.__benchResult = { done: true, devicePixelRatio: window.devicePixelRatio, width: 0, height: 0, cases: [], error: String(e) }),
)
