// Client routes in history mode; any other path goes to the list.
import { createRouter, createWebHistory, START_LOCATION, type RouterScrollBehavior } from 'vue-router'
import { ApiError, showError, unavailableText } from '@/api/client'
import List from '@/views/List.vue'

// Back and forward (and a reload) return to where the user was; everything else starts at the
// top. A page freshly opened is already at the top: scrolling there would only force an early
// layout while the page is being built.
const scrollBehavior: RouterScrollBehavior = (_to, from, saved) => saved ?? (from === START_LOCATION ? false : { top: 0 })

// The list is the start page and comes with the application's script; every other page is its
// own chunk, loaded when first opened, so that the list's first rows never wait for them.
export function makeRouter() {
  const router = createRouter({
    history: createWebHistory(),
    scrollBehavior,
    routes: [
      { path: '/', name: 'list', component: List },
      { path: '/requirements/new', name: 'new', component: () => import('@/views/Editor.vue') },
      { path: '/requirements/:id(\\d+)', name: 'detail', component: () => import('@/views/Detail.vue'), props: true },
      { path: '/requirements/:id(\\d+)/edit', name: 'edit', component: () => import('@/views/Editor.vue'), props: true },
      { path: '/trace', name: 'trace', component: () => import('@/views/Trace.vue') },
      { path: '/baselines', name: 'baselines', component: () => import('@/views/Baselines.vue') },
      { path: '/baselines/:id(\\d+)', name: 'baseline', component: () => import('@/views/Baseline.vue'), props: true },
      { path: '/baselines/:id(\\d+)/compare', name: 'baseline-compare', component: () => import('@/views/BaselineCompare.vue'), props: true },
      { path: '/files', name: 'files', component: () => import('@/views/Files.vue') },
      { path: '/settings', name: 'settings', component: () => import('@/views/Settings.vue') },
      { path: '/:unknown(.*)*', redirect: '/' },
    ],
  })
  // A page whose chunk cannot be fetched (the service is gone) stays where it was and says so.
  router.onError(() => showError(new ApiError(unavailableText, 0)))
  return router
}
