// Client routes in history mode; any other path goes to the list.
import { createRouter, createWebHistory, type RouterScrollBehavior } from 'vue-router'
import Detail from '@/views/Detail.vue'
import Editor from '@/views/Editor.vue'
import Files from '@/views/Files.vue'
import List from '@/views/List.vue'
import Settings from '@/views/Settings.vue'

// Back and forward return to where the user was; everything else starts at the top.
const scrollBehavior: RouterScrollBehavior = (_to, _from, saved) => saved ?? { top: 0 }

export function makeRouter() {
  return createRouter({
    history: createWebHistory(),
    scrollBehavior,
    routes: [
      { path: '/', name: 'list', component: List },
      { path: '/requirements/new', name: 'new', component: Editor },
      { path: '/requirements/:id(\\d+)', name: 'detail', component: Detail, props: true },
      { path: '/requirements/:id(\\d+)/edit', name: 'edit', component: Editor, props: true },
      { path: '/files', name: 'files', component: Files },
      { path: '/settings', name: 'settings', component: Settings },
      { path: '/:unknown(.*)*', redirect: '/' },
    ],
  })
}
