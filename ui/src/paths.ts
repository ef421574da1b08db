// Paths as the back end sends them: "/" separates on Linux, "\" (or "/") on Windows, and a
// root ("/", "C:\") is a path of its own that no trimming may take apart.

const SEPARATORS = /[\\/]/g

function isSeparator(c: string | undefined): boolean {
  return c === '/' || c === '\\'
}

// "/", "\" or a drive root such as "C:\" or "C:".
function isRoot(path: string): boolean {
  return /^(?:[\\/]|[A-Za-z]:[\\/]?)$/.test(path)
}

// "/home/me/" → "/home/me"; "/" and "C:\" stay as they are.
export function trimTrailingSeparators(path: string): string {
  let end = path.length
  while (end > 0 && isSeparator(path[end - 1])) end--
  if (end === 0) return path.slice(0, 1)
  const kept = path.slice(0, end)
  // A drive letter keeps the separator that makes it the drive's root.
  return /^[A-Za-z]:$/.test(kept) && end < path.length ? path.slice(0, end + 1) : kept
}

// The name a path ends with; a root is its own name.
export function lastComponent(path: string): string {
  const trimmed = trimTrailingSeparators(path)
  if (isRoot(trimmed)) return trimmed
  const parts = trimmed.split(SEPARATORS)
  return parts[parts.length - 1]
}

// A text that becomes part of a file name must not turn the name into a path.
export function separatorsToUnderscores(text: string): string {
  return text.replace(SEPARATORS, '_')
}
