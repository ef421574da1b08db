import { onBeforeUnmount, ref, type Ref } from 'vue'

// A short confirmation ("已保存") that hides itself after `ms`.
export function useFlash(ms = 2000): { shown: Ref<boolean>; show: () => void; hide: () => void } {
  const shown = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined
  onBeforeUnmount(() => clearTimeout(timer))
  return {
    shown,
    show() {
      shown.value = true
      clearTimeout(timer)
      timer = setTimeout(() => (shown.value = false), ms)
    },
    hide() {
      shown.value = false
      clearTimeout(timer)
    },
  }
}

export interface SaveStatus {
  saved: Ref<boolean>
  // The last failure's text (a refused value or the command's own error), until the next try.
  error: Ref<string>
  save: (op: () => Promise<unknown>) => Promise<boolean>
  refuse: (text: string) => void
}

// A save that confirms with "已保存" or shows why it failed; the failure also goes to the console,
// and so into the diagnostics log.
export function useSaveStatus(ms = 2000): SaveStatus {
  const flash = useFlash(ms)
  const error = ref('')
  return {
    saved: flash.shown,
    error,
    async save(op) {
      error.value = ''
      flash.hide()
      try {
        await op()
        flash.show()
        return true
      } catch (e) {
        error.value = String(e)
        console.error('保存设置失败', e)
        return false
      }
    },
    refuse(text) {
      flash.hide()
      error.value = text
    },
  }
}
