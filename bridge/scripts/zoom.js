// Zoom hotkeys: Control with "-", "=" / "+" and "0", and Control with the
// mouse wheel.
(function () {
  const minimum = 0.2;
  const maximum = 10;
  const step = 0.2;
  let level = 1;

  function setLevel(value) {
    level = Math.min(Math.max(value, minimum), maximum);
    window.__KESTREL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: level }).catch((reason) => {
      console.warn('[Kestrel] zoom failed: ' + reason);
    });
  }

  window.addEventListener('keydown', (event) => {
    if (!event.ctrlKey) return;
    if (event.key === '-') setLevel(level - step);
    else if (event.key === '=' || event.key === '+') setLevel(level + step);
    else if (event.key === '0') setLevel(1);
  });

  window.addEventListener(
    'mousewheel',
    (event) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      setLevel(event.deltaY < 0 ? level + step : level - step);
    },
    { passive: false },
  );
})();
