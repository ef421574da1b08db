// The drive of the scan last started from any page of this program, kept in the browser so a
// reloaded or second page can say which drive a running scan reads (the back end only says
// that one runs). Storage may be unavailable (private windows, a web view without it): then
// nothing is remembered.
const SCAN_DRIVE_KEY = 'tallowmere.scanDrive'

export function rememberScanDrive(drive: string): void {
  try {
    localStorage.setItem(SCAN_DRIVE_KEY, drive)
  } catch {
    // nothing to keep it in
  }
}

export function rememberedScanDrive(): string {
  try {
    return localStorage.getItem(SCAN_DRIVE_KEY) ?? ''
  } catch {
    return ''
  }
}
