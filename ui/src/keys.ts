// The window's keyboard habits, as desktop programs have them.

export type KeyAction = 'quit' | 'close' | 'rescan' | 'find'

type Keys = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>

// The letter a key press means: the layout's own where it gives a Latin letter, else the key's
// place on the keyboard (a Cyrillic or Greek layout still quits with the key where Q is).
function letter(e: Keys): string {
  if (/^[a-z]$/i.test(e.key)) return e.key.toLowerCase()
  return /^Key[A-Z]$/.test(e.code) ? e.code.slice(3).toLowerCase() : ''
}

// Ctrl+Q quits, Ctrl+W closes the window into the tray, F5 scans again, Ctrl+F goes to the
// current view's search field. Any other modifier leaves the key to whoever else wants it.
export function keyAction(e: Keys): KeyAction | null {
  if (e.altKey || e.metaKey || e.shiftKey) return null
  if (!e.ctrlKey) return e.key === 'F5' ? 'rescan' : null
  switch (letter(e)) {
    case 'q':
      return 'quit'
    case 'w':
      return 'close'
    case 'f':
      return 'find'
    default:
      return null
  }
}

// The search or filter field of the view on show (marked data-find), or null.
export function findField(root: ParentNode): HTMLInputElement | null {
  return root.querySelector<HTMLInputElement>('.app-main [data-find]')
}
