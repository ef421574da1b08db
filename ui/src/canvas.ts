// Sizes a canvas to its container in device pixels and returns a context drawing
// in CSS pixels, or null when the container is too small to draw in.
export function prepareCanvas(
  canvas: HTMLCanvasElement,
  container: HTMLElement,
  minSize: number,
): { ctx: CanvasRenderingContext2D; width: number; height: number; ratio: number } | null {
  const width = container.clientWidth
  const height = container.clientHeight
  if (width < minSize || height < minSize) return null
  const ratio = window.devicePixelRatio || 1
  canvas.width = Math.round(width * ratio)
  canvas.height = Math.round(height * ratio)
  canvas.style.width = `${width}px`
  canvas.style.height = `${height}px`
  const ctx = canvas.getContext('2d')
  if (!ctx) return null
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0)
  ctx.clearRect(0, 0, width, height)
  return { ctx, width, height, ratio }
}

// Coalesces redraw requests: while one is pending, further requests are dropped.
export function frameScheduler(draw: () => void): { request: () => void; cancel: () => void } {
  let handle = 0
  return {
    request() {
      if (handle) return
      handle = requestAnimationFrame(() => {
        handle = 0
        draw()
      })
    },
    cancel() {
      if (handle) cancelAnimationFrame(handle)
      handle = 0
    },
  }
}
