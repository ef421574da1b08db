// Whether the program runs in portable mode, asked of the back end once per page.
import { invoke } from './ipc'

let portable: Promise<boolean | null> | null = null

// null when the back end could not say.
export function isPortable(): Promise<boolean | null> {
  portable ??= invoke('is_portable').then(
    (v) => Boolean(v),
    () => null,
  )
  return portable
}

// Tests start each page afresh.
export function forgetPortable(): void {
  portable = null
}
