// The live page: polls /api/v1/sensors, keeps the history of each reading here (serve keeps
// none) and draws it with Chart.js. Device text is only ever set as text, never as markup.
"use strict";

(function () {
  const MaxWindow = 900; // seconds of history kept, the longest window offered
  const api = "/api/v1/sensors";
  const intervalMeta = document.querySelector('meta[name="sensorscope-poll-interval"]');
  const interval = Math.max(0.1, Number(intervalMeta && intervalMeta.content) || 1) * 1000;

  const devicesEl = document.getElementById("devices");
  const statusEl = document.getElementById("status");
  const pauseEl = document.getElementById("pause");
  const windowEl = document.getElementById("window");

  const devices = new Map(); // device key -> { el, list, heading, sensors: Set of ids }
  const sensors = new Map(); // unique id -> sensor state
  let paused = false;
  let windowSeconds = Number(windowEl.value);
  let timer = null;
  let inFlight = false;
  let latest = 0; // seconds, the time of the last reading

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function css(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }

  // The devices sensors belong to, grouped and headed as `show` and `watch` do (the rules of
  // cli/text/devices.cpp): a hwmon feature ("<chip's path>/<prefix>:<feature>", maybe "#2" after
  // it) belongs to its chip, headed by the libsensors chip name that begins its name; a
  // channel of a device node ("<sysfs path>#<channel>") to that node, headed by what its
  // sensors' names share; any other sensor is a device of its own.
  function splitId(id) {
    const slash = id.lastIndexOf("/");
    if (slash < 0) return { shape: "own", key: id, channel: "" };
    let tail = id.slice(slash + 1);
    const hash = tail.lastIndexOf("#");
    if (hash >= 0) {
      const after = tail.slice(hash + 1);
      if (!/^[0-9]+$/.test(after))
        return { shape: "node", key: id.slice(0, slash + 1 + hash), channel: after };
      tail = tail.slice(0, hash);
    }
    const colon = tail.lastIndexOf(":");
    if (colon >= 0)
      return { shape: "chip", key: id.slice(0, slash + 1 + colon), channel: tail.slice(colon + 1) };
    return { shape: "own", key: id, channel: "" };
  }

  function deviceKey(sensor) {
    const parts = splitId(sensor.unique_id || "");
    // Each sensor without a device part is a device of its own, even where ids repeat.
    return parts.shape === "own" ? "own " + (sensor.unique_id || "") : parts.shape + " " + parts.key;
  }

  // The longest run of whole words that begins every name and leaves a word of each after it.
  function sharedWords(names) {
    const cut = (text) => {
      const space = text.lastIndexOf(" ");
      return space < 0 ? "" : text.slice(0, space);
    };
    let shared = cut(names[0]);
    for (const name of names) {
      while (shared && !(name.startsWith(shared) && name.length > shared.length
          && name[shared.length] === " "))
        shared = cut(shared);
    }
    return shared;
  }

  // libsensors' names for the adapters of a chip's bus.
  const BusWords = [["isa", 1, "ISA adapter"], ["pci", 1, "PCI adapter"],
    ["virtual", 1, "Virtual device"], ["acpi", 1, "ACPI interface"], ["mdio", 1, "MDIO adapter"],
    ["spi", 2, "SPI adapter"], ["hid", 2, "HID adapter"], ["scsi", 2, "SCSI adapter"],
    ["i2c", 2, "I2C adapter"]];

  function adapterOf(chip) {
    const fields = chip.split("-");
    for (const [bus, count, adapter] of BusWords) {
      if (fields.length < count + 2 || fields[fields.length - count - 1] !== bus) continue;
      return bus === "i2c" ? adapter + " i2c-" + fields[fields.length - 2] : adapter;
    }
    return "";
  }

  function nodeHeading(members) {
    const names = members.map((s) => s.name || "");
    if (names.length > 1) return sharedWords(names);
    const channel = splitId(members[0].unique_id || "").channel;
    const name = names[0];
    if (name.length > channel.length + 1 && name.endsWith(" " + channel))
      return name.slice(0, name.length - channel.length - 1);
    return name;
  }

  function headingOf(device) {
    const members = [...device.sensors].map((id) => sensors.get(id).data);
    const first = members[0] || {};
    const parts = splitId(first.unique_id || "");
    let heading = first.name || first.unique_id || "";
    let adapter = "";
    if (parts.shape === "chip") {
      heading = heading.split(" ")[0];
      adapter = adapterOf(heading);
    } else if (parts.shape === "node") {
      heading = nodeHeading(members) || parts.key.slice(parts.key.lastIndexOf("/") + 1);
    }
    const maker = [first.manufacturer, first.model].filter(Boolean).join(" ");
    return [heading, adapter, maker].filter(Boolean).join(" — ");
  }

  function number(value) {
    if (typeof value !== "number") return String(value);
    if (Number.isInteger(value)) return String(value);
    return String(Number(value.toPrecision(6)));
  }

  function withUnit(value, unit) {
    return unit ? number(value) + " " + unit : number(value);
  }

  // As the command line writes it, where the API carries that text.
  function valueText(property) {
    if (typeof property.display === "string") return property.display;
    if (property.status !== "ok") {
      const status = property.status.replaceAll("_", " ");
      return property.reason ? "(" + status + ": " + property.reason + ")" : "(" + status + ")";
    }
    if ("text" in property) return property.text;
    const text = withUnit(property.value, property.unit);
    return property.source ? text + " (" + property.source + ")" : text;
  }

  function limitsText(property) {
    if (typeof property.display_limits === "string") return property.display_limits;
    const limits = property.limits || {};
    return Object.keys(limits).map((name) => name + " " + withUnit(limits[name], property.unit))
      .join(" · ");
  }

  // The readings that are plotted, on one axis: the kind's own numbers, or its extra numbers
  // where it has none of its own, in the unit of the first.
  function plotted(properties) {
    const numbers = properties.filter((p) => !("text" in p) && !p.states);
    const own = numbers.filter((p) => !p.extra);
    const chosen = own.length > 0 ? own : numbers;
    return chosen.filter((p) => p.unit === chosen[0].unit);
  }

  function addDevice(key) {
    const device = { key, sensors: new Set(), el: el("section", "device") };
    device.heading = el("h2");
    device.list = el("div", "sensors");
    device.el.append(device.heading, device.list);
    device.el.dataset.device = key.slice(key.indexOf(" ") + 1);
    devicesEl.append(device.el);
    devices.set(key, device);
    return device;
  }

  function tickText(seconds) {
    const s = Math.round(seconds);
    if (s === 0) return "now";
    return s % 60 === 0 ? s / 60 + " min" : s + " s";
  }

  function makeChart(canvas, names) {
    if (typeof Chart === "undefined") return null;
    const datasets = names.map((name, i) => ({
      label: name,
      data: [],
      borderColor: css("--series-" + (i % 6)),
      backgroundColor: css("--series-" + (i % 6)),
      borderWidth: 1.5,
      pointRadius: 0,
      tension: 0,
    }));
    return new Chart(canvas, {
      type: "line",
      data: { datasets },
      options: {
        animation: false,
        responsive: true,
        maintainAspectRatio: false,
        parsing: false,
        normalized: true,
        spanGaps: false,
        interaction: { mode: "nearest", intersect: false },
        plugins: {
          legend: {
            display: names.length > 1,
            // The limits are dashed lines, named in the rows above and in the tooltip.
            labels: { color: css("--fg"), boxWidth: 10,
              filter: (item, data) => !data.datasets[item.datasetIndex].limit },
          },
          tooltip: { enabled: true },
        },
        scales: {
          x: {
            type: "linear",
            // Ticks a fifth of the window apart, counted back from the last reading.
            afterBuildTicks: (scale) => {
              const step = windowSeconds / 5;
              scale.ticks = [5, 4, 3, 2, 1, 0].map((k) => ({ value: latest - k * step }));
            },
            ticks: {
              color: css("--muted"),
              callback: (value) => tickText(value - latest),
            },
            grid: { color: css("--grid") },
          },
          y: { ticks: { color: css("--muted"), maxTicksLimit: 5 }, grid: { color: css("--grid") } },
        },
      },
    });
  }

  function addSensor(data) {
    const key = deviceKey(data);
    const device = devices.get(key) || addDevice(key);
    const state = { data, key, rows: new Map(), history: new Map(), limitSets: new Map(),
      states: new Map(), palette: new Map() };
    state.el = el("article", "sensor");
    state.el.dataset.id = data.unique_id;
    state.title = el("h3", "", data.name || data.unique_id);
    const kind = [data.category, data.type].filter(Boolean).join(" · ");
    state.table = el("table");
    state.el.append(state.title, el("p", "kind", kind), state.table);
    const names = plotted(data.properties).map((p) => p.name);
    state.plotted = names;
    const plot = el("div", names.length > 0 ? "plot" : "plot none");
    const canvas = el("canvas");
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", "history of " + (data.name || data.unique_id));
    plot.append(canvas);
    state.el.append(plot);
    device.list.append(state.el);
    state.chart = names.length > 0 ? makeChart(canvas, names) : null;
    if (names.length > 0 && !state.chart)
      plot.replaceChildren(el("p", "notice", "No plot: Chart.js is not installed."));
    device.sensors.add(data.unique_id);
    sensors.set(data.unique_id, state);
    device.heading.textContent = headingOf(device);
    return state;
  }

  function removeSensor(id) {
    const state = sensors.get(id);
    if (state.chart) state.chart.destroy();
    state.el.remove();
    sensors.delete(id);
    const device = devices.get(state.key);
    device.sensors.delete(id);
    if (device.sensors.size === 0) {
      device.el.remove();
      devices.delete(state.key);
    } else {
      device.heading.textContent = headingOf(device);
    }
  }

  function row(state, property) {
    let found = state.rows.get(property.name);
    if (found) return found;
    const tr = el("tr", property.extra ? "extra" : "");
    tr.dataset.property = property.name;
    found = { tr, name: el("td", "name", property.name), value: el("td", "value"),
      limits: el("div", "limits"), flags: el("td", "flags") };
    found.name.append(found.limits);
    tr.append(found.name, found.value, found.flags);
    state.table.append(tr);
    state.rows.set(property.name, found);
    return found;
  }

  // A reading of words (a switch, a fault, a text): its recent states, oldest first, as a strip
  // of runs, each run as wide as the polls it lasted and named by its word.
  const MaxStates = 60;
  function updateTimeline(state, property, r) {
    const words = property.status === "fault" ? "FAULT" : valueText(property);
    let strip = state.states.get(property.name);
    if (!strip) {
      strip = { words: [], el: el("div", "timeline") };
      strip.el.setAttribute("role", "img");
      state.states.set(property.name, strip);
      r.name.append(strip.el);
    }
    strip.words.push(words);
    if (strip.words.length > MaxStates) strip.words.shift();
    const runs = [];
    for (const word of strip.words) {
      if (runs.length > 0 && runs[runs.length - 1].word === word) runs[runs.length - 1].count++;
      else runs.push({ word, count: 1 });
    }
    const palette = state.palette;
    strip.el.replaceChildren(...runs.map((run) => {
      if (!palette.has(run.word)) palette.set(run.word, palette.size % 6);
      const span = el("span", "run series-" + palette.get(run.word), run.word);
      span.style.flexGrow = String(run.count);
      span.title = run.word;
      return span;
    }));
    strip.el.setAttribute("aria-label", property.name + ": " + runs.map((x) => x.word).join(", then "));
  }

  function updateRow(state, property) {
    const r = row(state, property);
    r.value.textContent = valueText(property);
    if ("text" in property || property.states || property.status === "fault")
      updateTimeline(state, property, r);
    r.limits.textContent = limitsText(property);
    const flags = [];
    if ((property.alarms || []).length > 0) {
      const flag = el("span", "flag alarm", "ALARM");
      flag.title = property.alarms.join(", ");
      flags.push(flag);
    }
    // A fault reads FAULT as its value, as the command line writes it; without its words
    // (an older serve), it gets the flag.
    if (property.status === "fault" && typeof property.display !== "string")
      flags.push(el("span", "flag fault", "FAULT"));
    r.flags.replaceChildren(...flags);
    r.tr.classList.toggle("failed", property.status !== "ok");
  }

  function trim(points) {
    const from = latest - MaxWindow;
    let n = 0;
    while (n < points.length && points[n].x < from) n++;
    if (n > 0) points.splice(0, n);
  }

  function record(state, property, time) {
    if (!state.plotted.includes(property.name)) return;
    let points = state.history.get(property.name);
    if (!points) state.history.set(property.name, (points = []));
    points.push({ x: time, y: property.status === "ok" ? property.value : null });
    trim(points);
    const limits = property.limits || {};
    for (const name of Object.keys(limits)) {
      const label = property.name + " " + name;
      state.limitSets.set(label, { y: limits[name], order: state.limitSets.size });
    }
  }

  // Limits are lines across the window, one extra dataset each, dashed.
  function limitDatasets(state) {
    const from = latest - windowSeconds;
    return [...state.limitSets.entries()].map(([label, limit]) => ({
      label,
      data: [{ x: from, y: limit.y }, { x: latest, y: limit.y }],
      borderColor: css("--limit"),
      backgroundColor: css("--limit"),
      borderDash: [5, 4],
      limit: true,
      borderWidth: 1,
      pointRadius: 0,
    }));
  }

  function draw(state) {
    if (!state.chart) return;
    const datasets = state.chart.data.datasets;
    const own = state.plotted.length;
    state.plotted.forEach((name, i) => { datasets[i].data = state.history.get(name) || []; });
    datasets.splice(own, datasets.length - own, ...limitDatasets(state));
    state.chart.options.scales.x.min = latest - windowSeconds;
    state.chart.options.scales.x.max = latest;
    state.chart.options.plugins.legend.display = own > 1;
    state.chart.update("none");
  }

  function apply(document) {
    const time = Date.parse(document.time) / 1000;
    if (Number.isFinite(time)) latest = time;
    const seen = new Set();
    for (const data of document.sensors) {
      if (seen.has(data.unique_id)) continue;
      seen.add(data.unique_id);
      const state = sensors.get(data.unique_id) || addSensor(data);
      state.data = data;
      let alarm = false;
      let fault = false;
      for (const property of data.properties) {
        updateRow(state, property);
        alarm = alarm || (property.alarms || []).length > 0;
        fault = fault || property.status === "fault";
        record(state, property, latest);
      }
      state.el.classList.toggle("in-alarm", alarm);
      state.el.classList.toggle("in-fault", fault);
      draw(state);
    }
    for (const id of [...sensors.keys()]) {
      if (!seen.has(id)) removeSensor(id);
    }
    const clock = new Date(latest * 1000).toLocaleTimeString();
    setStatus(document.sensors.length + " sensors, read at " + clock, false);
  }

  function setStatus(text, failed) {
    statusEl.textContent = paused ? "Paused. " + text : text;
    statusEl.classList.toggle("failed", failed);
  }

  async function poll() {
    timer = null;
    inFlight = true;
    const started = performance.now();
    try {
      const response = await fetch(api, { cache: "no-store", headers: { Accept: "application/json" } });
      if (!response.ok) {
        setStatus("The sensors could not be read: " + (await response.text()).trim(), true);
      } else if (!paused) {
        apply(await response.json());
      }
    } catch (error) {
      setStatus("serve does not answer (" + error.message + ")", true);
    }
    inFlight = false;
    if (!paused) timer = setTimeout(poll, Math.max(0, interval - (performance.now() - started)));
  }

  pauseEl.addEventListener("click", () => {
    paused = !paused;
    pauseEl.textContent = paused ? "Resume" : "Pause";
    pauseEl.setAttribute("aria-pressed", String(paused));
    if (paused) {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      setStatus(statusEl.textContent.replace(/^Paused\. /, ""), false);
    } else if (timer === null && !inFlight) {
      poll();
    }
  });

  windowEl.addEventListener("change", () => {
    windowSeconds = Number(windowEl.value);
    for (const state of sensors.values()) draw(state);
  });

  poll();
})();
