const UNITS = ['B', 'KB', 'MB', 'GB', 'TB']

export function fmtBytes(bytes: number | null | undefined): string {
  if (bytes == null || !(bytes > 0)) return '0 B'
  let value = bytes
  let unit = 0
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024
    unit++
  }
  const text = value >= 100 || unit === 0 ? Math.round(value).toFixed(0) : value.toFixed(1)
  return `${text} ${UNITS[unit]}`
}

export function fmtCount(n: number | null | undefined): string {
  return (n ?? 0).toLocaleString()
}
