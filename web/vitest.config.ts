import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'

const alias = { '@': fileURLToPath(new URL('./src', import.meta.url)) }

export default defineConfig({
  test: {
    projects: [
      {
        resolve: { alias },
        test: { name: 'unit', include: ['tests/unit/**/*.test.ts'], environment: 'node' },
      },
      {
        resolve: { alias },
        test: {
          name: 'browser',
          include: ['tests/browser/**/*.test.ts'],
          environment: 'node',
          // One service and one browser per file; files run one after another on the scarce CPUs.
          fileParallelism: false,
          testTimeout: 60000,
          hookTimeout: 60000,
        },
      },
      {
        resolve: { alias },
        test: { name: 'bench', include: ['bench/**/*.test.ts'], environment: 'node', testTimeout: 1800000, hookTimeout: 60000 },
      },
      {
        resolve: { alias },
        test: { name: 'screens', include: ['tests/screens/**/*.test.ts'], environment: 'node', testTimeout: 300000, hookTimeout: 60000 },
      },
    ],
  },
})
