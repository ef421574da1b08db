// Long texts whose end matters most (paths, breadcrumbs, drives) are cut in the middle or at
// the start, never at the end: the name of the file or folder stays readable.

const ELLIPSIS = '…'

// Where the kept end starts: the last path separator, or the last " › " of a breadcrumb trail.
export function endStart(text: string): number {
  const crumb = text.lastIndexOf(' › ')
  if (crumb >= 0) return crumb
  const trimmed = text.replace(/[\\/]+$/, '')
  return Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'), 0)
}

// Largest n in [0, max] with fits(n), for fits true at 0 and monotone.
function largest(max: number, fits: (n: number) => boolean): number {
  let lo = 0
  let hi = max
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1
    if (fits(mid)) lo = mid
    else hi = mid - 1
  }
  return lo
}

// The text as it fits `width` (measured by `measure`): whole if it fits; else as much of the
// head as fits before "…" and the end from `keepFrom`; else "…" and as much of the end's
// tail as fits. Characters are code points, never halves of a pair.
export function fitKeepingEnd(text: string, keepFrom: number, width: number, measure: (s: string) => number): string {
  if (measure(text) <= width) return text
  const head = Array.from(text.slice(0, keepFrom))
  const end = text.slice(keepFrom)
  if (measure(ELLIPSIS + end) <= width) {
    const n = largest(head.length, (k) => measure(head.slice(0, k).join('') + ELLIPSIS + end) <= width)
    return head.slice(0, n).join('') + ELLIPSIS + end
  }
  const tail = Array.from(end)
  const n = largest(tail.length, (k) => measure(ELLIPSIS + tail.slice(tail.length - k).join('')) <= width)
  return ELLIPSIS + tail.slice(tail.length - n).join('')
}

let canvas: HTMLCanvasElement | null = null

// Text widths in the element's own font; null where the page cannot measure (tests).
export function measurerFor(el: HTMLElement): ((s: string) => number) | null {
  canvas ??= document.createElement('canvas')
  let ctx: CanvasRenderingContext2D | null = null
  try {
    ctx = canvas.getContext('2d')
  } catch {
    ctx = null
  }
  if (!ctx || typeof ctx.measureText !== 'function') return null
  ctx.font = getComputedStyle(el).font
  return (s) => ctx.measureText(s).width
}

// One observer for every fitted text on the page.
const watched = new Map<Element, (width: number) => void>()
let observer: ResizeObserver | null = null

export function observeWidth(el: Element, onWidth: (width: number) => void): () => void {
  observer ??= new ResizeObserver((entries) => {
    for (const e of entries) watched.get(e.target)?.(e.contentRect.width)
  })
  watched.set(el, onWidth)
  observer.observe(el)
  return () => {
    watched.delete(el)
    observer?.unobserve(el)
  }
}
