// The file library's uploads: one status line per file, sent one after another. A file above the
// size limit fails here without a request; one failure does not stop the others.
import { computed, reactive } from 'vue'

export const waitingText = '等待上传'
export const uploadingText = '上传中'
export const uploadedText = '上传成功'
export const tooLargeText = '文件超过大小限制'
export const uploadFailedText = '上传失败'

export interface UploadLine {
  key: number
  file: File
  status: string
  failed: boolean
  /** Percent of the body sent while uploading, else null. */
  progress: number | null
}

export interface UploadQueueOptions {
  maxBytes: () => number
  upload: (file: File, onProgress: (sent: number, total: number) => void) => Promise<unknown>
  /** Called when the queue has run dry (the library reloads). */
  finished: () => void
}

export function uploadQueue(options: UploadQueueOptions) {
  const state = reactive({ lines: [] as UploadLine[], running: false })
  const waiting: UploadLine[] = []
  let keys = 0

  async function send(line: UploadLine) {
    line.status = uploadingText
    line.failed = false
    if (line.file.size > options.maxBytes()) {
      line.status = tooLargeText
      line.failed = true
      return
    }
    line.progress = 0
    try {
      await options.upload(line.file, (sent, total) => {
        line.progress = total > 0 ? Math.min(100, Math.round((sent / total) * 100)) : 0
      })
      line.status = uploadedText
    } catch (e) {
      line.status = e instanceof Error && e.message !== '' ? e.message : uploadFailedText
      line.failed = true
    } finally {
      line.progress = null
    }
  }

  async function run() {
    if (state.running) return
    state.running = true
    try {
      for (let line = waiting.shift(); line; line = waiting.shift()) await send(line)
    } finally {
      state.running = false
    }
    options.finished()
  }

  /** Queues picked files; a new pick replaces the lines of a finished one. */
  function add(files: File[]) {
    if (files.length === 0) return
    if (!state.running) state.lines = []
    for (const file of files) {
      state.lines.push({ key: ++keys, file, status: waitingText, failed: false, progress: null })
      // Through the reactive list, so that the sender's changes reach the screen.
      waiting.push(state.lines[state.lines.length - 1])
    }
    void run()
  }

  /** Sends a failed line's file again. */
  function retry(line: UploadLine) {
    if (!line.failed) return
    line.failed = false
    line.status = waitingText
    waiting.push(line)
    void run()
  }

  const busy = computed(() => state.running)
  return { state, busy, add, retry }
}
