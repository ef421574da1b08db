import { onBeforeUnmount, ref, type Ref } from 'vue'

// A short confirmation ("已保存") that hides itself after `ms`.
export function useFlash(ms = 2000): { shown: Ref<boolean>; show: () => void } {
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
  }
}
