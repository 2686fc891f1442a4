// Hands a blob to the browser as a download under the given name.
export function saveBlob(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = url
  link.download = name
  document.body.appendChild(link)
  link.click()
  link.remove()
  // The download has taken the blob by now; the URL only holds memory.
  setTimeout(() => URL.revokeObjectURL(url), 10000)
}
