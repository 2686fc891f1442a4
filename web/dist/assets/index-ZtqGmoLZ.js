// Stand-in for the browser application until its first build is committed: it shows that the
// service serves this tree, and nothing more.
const mount = document.getElementById("app");
if (mount) {
  const box = document.createElement("main");
  box.className = "placeholder";
  const title = document.createElement("h1");
  title.textContent = "Vantrel";
  const note = document.createElement("p");
  note.textContent = "需求管理系统的浏览器应用尚未构建。接口可在 /api/v1/openapi.json 查看。";
  box.append(title, note);
  mount.replaceChildren(box);
}
