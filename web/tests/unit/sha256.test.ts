// The editor's SHA-256 must give the service's digest for every length: the padding changes
// shape at 56 bytes into a block and again at each block boundary.
import { createHash, randomBytes } from 'node:crypto'
import { describe, expect, it } from 'vitest'
import { fileSha256Hex, sha256Hex } from '@/lib/sha256'

const reference = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex')

describe('sha256Hex', () => {
  it('gives the known digests', () => {
    const cases: [string, string][] = [
      ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
      ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
      ['abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq', '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1'],
    ]
    for (const [text, digest] of cases) expect(sha256Hex(new TextEncoder().encode(text)), text).toBe(digest)
  })

  it('agrees with node at every padding boundary', () => {
    const data = randomBytes(200_003)
    for (const length of [1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 200_003]) {
      const bytes = new Uint8Array(data.buffer, data.byteOffset, length)
      expect(sha256Hex(bytes), `length ${length}`).toBe(reference(bytes))
    }
  })

  it('reads a view that starts inside its buffer', () => {
    const data = randomBytes(300)
    const view = new Uint8Array(data.buffer, data.byteOffset + 7, 130)
    expect(sha256Hex(view)).toBe(reference(view))
  })

  it('hashes a file the way it will be uploaded', async () => {
    const content = randomBytes(70_000)
    expect(await fileSha256Hex(new Blob([new Uint8Array(content)]))).toBe(reference(content))
  })
})
