// Drag regions: a press on an element marked "data-kestrel-drag-region"
// moves the window, a double press toggles maximisation.
const osName = __TEMPLATE_os_name__;
const attribute = 'data-kestrel-drag-region';
const clickableTags = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
const clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

function isClickable(element) {
  if (clickableTags.includes(element.tagName)) return true;
  if (element.hasAttribute('contenteditable') && element.getAttribute('contenteditable') !== 'false') return true;
  if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') return true;
  return clickableRoles.includes(element.getAttribute('role'));
}

// True when the press should drag: walks the composed path from the target
// upward until an element decides.
function hitsDragRegion(event) {
  for (const element of event.composedPath()) {
    if (!(element instanceof HTMLElement)) continue;
    const value = element.getAttribute(attribute);
    if (value === null) {
      if (isClickable(element)) return false;
      continue;
    }
    if (value === 'false') return false;
    if (value === 'deep') return true;
    if (value === '' || value === 'true') return element === event.target;
  }
  return false;
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!hitsDragRegion(event)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
  window.__KESTREL_INTERNALS__.invoke('plugin:window|' + command).catch((reason) => {
    console.warn('[Kestrel] ' + command + ' on ' + osName + ' failed: ' + reason);
  });
});
