import { ref, type Ref } from 'vue'
import { invoke, listen, onReconnect, type Unlisten } from './ipc'
import { defaultDrive } from './drives'
import { applyTheme } from './theme'
import { CANCELLED_MESSAGE, type AppConfig, type DriveInfo, type ScanDone, type ScanProgress, type ScanSummary } from './api'
import type { ShellContext } from './shell-context'

export interface Shell extends ShellContext {
  errorText: Ref<string>
  cancelScan: () => Promise<void>
  start: () => Promise<Unlisten[]>
}

export function createShell(): Shell {
  const config = ref<AppConfig | null>(null)
  const drives = ref<DriveInfo[]>([])
  const selectedDrive = ref('')
  const scanning = ref(false)
  const scanProgress = ref<ScanProgress | null>(null)
  const scanDone = ref<ScanDone | null>(null)
  const summary = ref<ScanSummary | null>(null)
  const isAdmin = ref(false)
  const errorText = ref<string>('')
  // Counts the scans started here, so an answer about the server's scan that was asked for
  // before a start is not taken to describe the scan started since.
  let starts = 0
  let starting = false

  async function refreshDrives() {
    try {
      drives.value = await invoke('list_drives')
      isAdmin.value = Boolean(await invoke('is_admin'))
      if (!selectedDrive.value) selectedDrive.value = defaultDrive(drives.value)
    } catch (e) {
      console.error('枚举驱动器失败', e)
    }
  }

  async function startScan() {
    if (!selectedDrive.value || scanning.value) return
    scanning.value = true
    scanProgress.value = null
    scanDone.value = null
    errorText.value = ''
    starts++
    starting = true
    try {
      await invoke('scan_start', { drive: selectedDrive.value, useMft: true })
    } catch (e) {
      scanning.value = false
      errorText.value = String(e)
    } finally {
      starting = false
    }
  }

  function endScan() {
    scanning.value = false
    scanProgress.value = null
  }

  async function cancelScan() {
    try {
      await invoke('scan_cancel')
    } catch {
      // a scan that already ended has nothing to cancel
    }
  }

  async function loadSummary() {
    try {
      summary.value = await invoke('scan_get_summary')
    } catch {
      summary.value = null
    }
  }

  async function openInExplorer(path: string) {
    try {
      await invoke('open_in_explorer', { path })
    } catch (e) {
      console.error('打开资源管理器失败', e)
    }
  }

  // After the event stream came back: what its lost events would have said. A scan that
  // ended in the gap shows as ended, and a summary that changed reloads the views.
  async function resync() {
    const startsBefore = starts
    const running = await invoke('scan_is_running').catch(() => null)
    if (running === false && scanning.value && !starting && starts === startsBefore) {
      endScan()
      void refreshDrives()
    }
    const fresh = await invoke('scan_get_summary').catch(() => null)
    if (JSON.stringify(fresh) !== JSON.stringify(summary.value)) summary.value = fresh
  }

  async function start(): Promise<Unlisten[]> {
    try {
      config.value = await invoke('get_config')
      const theme = config.value?.general?.theme
      if (theme) applyTheme(theme)
    } catch (e) {
      console.error('加载配置失败', e)
    }
    await refreshDrives()
    const subscriptions = await Promise.all([
      listen('scan:progress', (ev) => {
        scanProgress.value = ev.payload
      }),
      listen('scan:done', (ev) => {
        scanDone.value = ev.payload
        endScan()
        void loadSummary()
        void refreshDrives()
      }),
      listen('scan:error', (ev) => {
        endScan()
        const message = ev.payload?.message
        errorText.value = message === CANCELLED_MESSAGE ? '扫描已取消' : String(message)
      }),
    ])
    return [...subscriptions, onReconnect(() => void resync())]
  }

  return {
    config, drives, selectedDrive, scanning, scanProgress, scanDone, summary, isAdmin,
    refreshDrives, startScan, openInExplorer, loadSummary, errorText, cancelScan, start,
  }
}
