import { fitLabel, treemapColour, type LaidOut } from './treemap'

export interface MapItem {
  name: string
  size: number
  isDir: boolean
}

// Paints laid-out rectangles onto a context already scaled to CSS pixels; kept out of the
// view so the benchmark times the same code the page runs. The rectangles never overlap,
// so they are filled grouped by colour (a dozen palette shades: one style change each
// instead of one per rectangle), then outlined, then labelled.
export function drawMap(
  ctx: CanvasRenderingContext2D,
  rects: readonly LaidOut<MapItem>[],
  depth: number,
  fmtBytes: (bytes: number) => string,
): void {
  const byColour = new Map<string, LaidOut<MapItem>[]>()
  for (const r of rects) {
    const [red, green, blue] = treemapColour(r.item.name, r.item.isDir ? depth : depth + 1)
    const style = `rgb(${red},${green},${blue})`
    const group = byColour.get(style)
    if (group) group.push(r)
    else byColour.set(style, [r])
  }
  for (const [style, group] of byColour) {
    ctx.fillStyle = style
    for (const r of group) ctx.fillRect(r.x, r.y, r.w, r.h)
  }
  ctx.strokeStyle = 'rgba(0,0,0,0.45)'
  ctx.lineWidth = 1
  for (const r of rects) ctx.strokeRect(r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1)

  for (const r of rects) {
    if (r.w > 42 && r.h > 18) {
      ctx.fillStyle = 'rgba(255,255,255,0.92)'
      ctx.font = `${Math.min(12, Math.max(9, r.h / 3))}px 'Microsoft YaHei', sans-serif`
      ctx.fillText(fitLabel(r.item.name, r.w), r.x + 4, r.y + 13)
      if (r.h > 34 && r.w > 70) {
        ctx.fillStyle = 'rgba(255,255,255,0.65)'
        ctx.font = `10px 'Microsoft YaHei', sans-serif`
        ctx.fillText(fmtBytes(r.item.size), r.x + 4, r.y + 26)
      }
    }
  }
}
