// Removes the company logo and reloads the page, so that it shows the state of the logo afresh.
// The window's cookie goes with the request; other sites' pages can neither send it nor a DELETE.
function deleteLogo() {
  return fetch("/logo", { method: "DELETE", credentials: "same-origin" })
    .catch(() => undefined)
    .then(() => window.location.reload());
}
window.deleteLogo = deleteLogo;
