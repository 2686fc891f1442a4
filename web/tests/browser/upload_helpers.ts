// Documents for the browser tests: small files whose content passes the service's checks, and
// their upload through the API as a script would do it.
import { crc32 } from 'node:zlib'
import type { Service } from './harness'

export interface Uploaded {
  id: number
  original_name: string
  size: number
}

/** A ZIP archive (stored, no compression) holding the named entries, each with a little text. */
export function zipWith(names: string[]): Buffer {
  const locals: Buffer[] = []
  const centrals: Buffer[] = []
  let offset = 0
  for (const name of names) {
    const nameBytes = Buffer.from(name)
    const data = Buffer.from(`<x>${name}</x>`)
    const crc = crc32(data)
    const local = Buffer.alloc(30)
    local.writeUInt32LE(0x04034b50, 0)
    local.writeUInt16LE(20, 4)
    local.writeUInt32LE(crc, 14)
    local.writeUInt32LE(data.length, 18)
    local.writeUInt32LE(data.length, 22)
    local.writeUInt16LE(nameBytes.length, 26)
    const central = Buffer.alloc(46)
    central.writeUInt32LE(0x02014b50, 0)
    central.writeUInt16LE(20, 4)
    central.writeUInt16LE(20, 6)
    central.writeUInt32LE(crc, 16)
    central.writeUInt32LE(data.length, 20)
    central.writeUInt32LE(data.length, 24)
    central.writeUInt16LE(nameBytes.length, 28)
    central.writeUInt32LE(offset, 42)
    locals.push(local, nameBytes, data)
    centrals.push(central, nameBytes)
    offset += local.length + nameBytes.length + data.length
  }
  const directory = Buffer.concat(centrals)
  const end = Buffer.alloc(22)
  end.writeUInt32LE(0x06054b50, 0)
  end.writeUInt16LE(names.length, 8)
  end.writeUInt16LE(names.length, 10)
  end.writeUInt32LE(directory.length, 12)
  end.writeUInt32LE(offset, 16)
  return Buffer.concat([...locals, directory, end])
}

/** Content that the service accepts for a file of this name's extension. */
export function contentFor(name: string): Buffer {
  const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase()
  if (ext === 'pdf') return Buffer.from('%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n')
  if (ext === 'docx') return zipWith(['[Content_Types].xml', 'word/document.xml'])
  if (ext === 'xlsx') return zipWith(['[Content_Types].xml', 'xl/workbook.xml'])
  return Buffer.from(`# ${name}\n\n说明文字。\n`)
}

/** Uploads one file in the form field "file"; fails the test on a non-2xx answer. */
export async function upload(service: Service, name: string, content: Buffer = contentFor(name)): Promise<Uploaded> {
  const form = new FormData()
  form.append('file', new Blob([new Uint8Array(content)]), name)
  const response = await fetch(`${service.url}/api/v1/documents`, { method: 'POST', body: form })
  const text = await response.text()
  if (!response.ok) throw new Error(`upload ${name}: ${response.status} ${text}`)
  return JSON.parse(text) as Uploaded
}
