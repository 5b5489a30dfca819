// Removes the company logo and reloads the page, so that it shows the state of the logo afresh.
function deleteLogo() {
  return fetch("/logoDelete")
    .catch(() => undefined)
    .then(() => window.location.reload());
}
window.deleteLogo = deleteLogo;
