import { ref, type Ref } from 'vue'
import { invoke, listen, onReconnect, type Unlisten } from './ipc'
import { defaultDrive } from './drives'
import { applyTheme } from './theme'
import { rememberedScanDrive, rememberScanDrive } from './remember'
import { CANCELLED_MESSAGE, type ConfigReply, type DriveInfo, type ScanDone, type ScanProgress, type ScanSummary } from './api'
import type { ShellContext } from './shell-context'
import type { Measure } from './measure'

export interface Shell extends ShellContext {
  errorText: Ref<string>
  // A failure of an action with no message area of its own (locating a file), shown briefly.
  notice: Ref<string>
  cancelScan: () => Promise<void>
  start: () => Promise<Unlisten[]>
}

const NOTICE_MS = 5000

// The page-wide store: what the back end knows about drives, the running scan and its last
// result. It is filled from the back end's queries at start-up and after the event stream
// comes back, so a reloaded or second page shows what the first one shows.
export function createShell(): Shell {
  const config = ref<ConfigReply | null>(null)
  const drives = ref<DriveInfo[]>([])
  const selectedDrive = ref('')
  const scanning = ref(false)
  const scanProgress = ref<ScanProgress | null>(null)
  const scanDone = ref<ScanDone | null>(null)
  const summary = ref<ScanSummary | null>(null)
  const isAdmin = ref(false)
  const measure = ref<Measure>('disk')
  const errorText = ref<string>('')
  const notice = ref('')
  let noticeTimer: ReturnType<typeof setTimeout> | undefined
  // Counts starts made here and scan events received, so an answer about the server's scan
  // that was asked for before one of them is not taken to describe the state since.
  let changes = 0
  // Counts the results that arrived ("scan:done"), each of which loads its own summary.
  let results = 0
  let starting = false

  // The drive the shell itself chose last: while the choice is still that one, the user has not
  // made one of their own.
  let ownChoice = ''

  function selectIfListed(drive: string) {
    if (drive && drives.value.some((d) => d.letter === drive)) selectedDrive.value = ownChoice = drive
  }

  async function refreshDrives() {
    try {
      drives.value = await invoke('list_drives')
      isAdmin.value = Boolean(await invoke('is_admin'))
      if (!selectedDrive.value) selectedDrive.value = ownChoice = defaultDrive(drives.value)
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
    changes++
    starting = true
    rememberScanDrive(selectedDrive.value)
    try {
      await invoke('scan_start', { drive: selectedDrive.value, useMft: true })
    } catch (e) {
      scanning.value = false
      errorText.value = String(e)
    } finally {
      starting = false
    }
  }

  // A scan this page did not start (another page's, or one that ran before a reload) shows
  // like its own: the header locked on its drive, the progress card, the cancel button.
  function adoptRunningScan() {
    if (scanning.value) return
    scanning.value = true
    selectIfListed(rememberedScanDrive())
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
      notice.value = `无法定位：${String(e)}`
      clearTimeout(noticeTimer)
      noticeTimer = setTimeout(() => (notice.value = ''), NOTICE_MS)
    }
  }

  // What the back end knows and the events would have said: whether a scan runs, and the last
  // result. After a reconnection a scan that ended in the gap shows as ended, and a summary that
  // changed reloads the views (an unchanged one stays the same object, so nothing reloads for
  // nothing).
  async function sync() {
    const asked = changes
    const resultsAsked = results
    const [running, fresh] = await Promise.all([
      invoke('scan_is_running').catch(() => null),
      invoke('scan_get_summary').catch(() => null),
    ])
    if (changes === asked && !starting) {
      if (running === true) adoptRunningScan()
      else if (running === false && scanning.value) {
        endScan()
        void refreshDrives()
      }
    }
    // A scan that ended meanwhile loads its own summary.
    if (results !== resultsAsked) return
    if (JSON.stringify(fresh) !== JSON.stringify(summary.value)) summary.value = fresh
  }

  async function loadConfig() {
    try {
      config.value = await invoke('get_config')
      const theme = config.value?.general?.theme
      if (theme) applyTheme(theme)
    } catch (e) {
      console.error('加载配置失败', e)
    }
  }

  // Subscribes first, so that nothing the queries answer can be overtaken by an unseen event;
  // the queries then go out together, so the views have the last result after one round trip.
  async function start(): Promise<Unlisten[]> {
    const subscriptions = await Promise.all([
      listen('scan:progress', (ev) => {
        changes++
        adoptRunningScan()
        scanProgress.value = ev.payload
      }),
      listen('scan:done', (ev) => {
        // For the page benchmark, which times a finished scan up to its drawn map.
        performance.mark('scan:done')
        changes++
        results++
        scanDone.value = ev.payload
        endScan()
        void loadSummary()
        void refreshDrives()
      }),
      listen('scan:error', (ev) => {
        changes++
        endScan()
        const message = ev.payload?.message
        errorText.value = message === CANCELLED_MESSAGE ? '扫描已取消' : String(message)
      }),
    ])
    await Promise.all([loadConfig(), refreshDrives(), sync()])
    // The page shows the drive of the scan that runs or ran last, unless the user chose meanwhile.
    if (selectedDrive.value === ownChoice) selectIfListed(scanning.value ? rememberedScanDrive() : (summary.value?.drive ?? ''))
    return [...subscriptions, onReconnect(() => void sync())]
  }

  return {
    config, drives, selectedDrive, scanning, scanProgress, scanDone, summary, isAdmin, measure,
    refreshDrives, startScan, openInExplorer, loadSummary, errorText, notice, cancelScan, start,
  }
}
