// Pasted HTML is first read in an inert document: nothing in it runs, loads or reaches the page.
// Only then does the editor's schema reduce it to the elements the service keeps.

// Elements dropped with their content, as the service's sanitiser drops them.
const droppedElements = 'script,style,title,noscript,noembed,noframes,iframe,frame,frameset,object,embed,template,head,meta,link'

// Handler attributes in start tags: the browser reports each one to the page's security policy
// as soon as any parser meets it, so the plain ones go before parsing (the rest after).
const startTag = /<[a-z][^>]*>/gi
const handlerAttribute = /([\s/])on[a-z]+\s*=\s*("[^"]*"|'[^']*'|[^\s>]+)/gi

/** The pasted HTML without active or loading content: no scripts, handlers or sources. */
export function inertPastedHtml(html: string): string {
  const doc = new DOMParser().parseFromString(html.replace(startTag, (tag) => tag.replace(handlerAttribute, '$1')), 'text/html')
  for (const element of doc.querySelectorAll(droppedElements)) element.remove()
  for (const element of doc.body.querySelectorAll('*')) {
    for (const name of element.getAttributeNames()) {
      if (/^on/i.test(name) || name === 'src' || name === 'srcset' || name === 'class' || name === 'id') element.removeAttribute(name)
    }
  }
  return doc.body.innerHTML
}
