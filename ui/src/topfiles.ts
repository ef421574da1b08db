import type { TopFile } from './api'

export function filterTopFiles(files: readonly TopFile[], query: string): TopFile[] {
  const q = query.trim().toLowerCase()
  if (!q) return [...files]
  return files.filter((f) => f.name.toLowerCase().includes(q) || f.path.toLowerCase().includes(q))
}
