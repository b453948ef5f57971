// The head-office page: logs in with the admin key (kept only in the
// session cookie the gateway sets) and shows sites, today's clock-ins and a
// person's events across sites, found by the employee code. Events are shown on
// their site's clock with the zone named. Text from the sites is always set as text.
"use strict";

const $ = (id) => document.getElementById(id);

function localDate() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function shown(time) {
  return time ? new Date(time).toLocaleString() : "never";
}

function fill(table, rows, columns) {
  const body = table.querySelector("tbody");
  body.replaceChildren();
  if (rows.length === 0) {
    const cell = document.createElement("td");
    cell.colSpan = table.querySelectorAll("th").length;
    cell.className = "empty";
    cell.textContent = "Nothing yet.";
    body.appendChild(document.createElement("tr")).appendChild(cell);
    return;
  }
  for (const row of rows) {
    const line = body.appendChild(document.createElement("tr"));
    for (const column of columns) {
      const cell = line.appendChild(document.createElement("td"));
      const value = column(row);
      if (Array.isArray(value)) {
        cell.textContent = value[0];
        cell.className = value[1];
      } else {
        cell.textContent = value === null || value === undefined ? "" : String(value);
      }
    }
  }
}

async function api(path) {
  const answer = await fetch(path, { credentials: "same-origin" });
  if (answer.status === 401) throw new Error("login");
  if (!answer.ok) throw new Error(`The gateway answered ${answer.status}.`);
  return answer.json();
}

function showLogin(message) {
  $("dashboard").hidden = true;
  $("logout").hidden = true;
  $("login-view").hidden = false;
  $("login-error").textContent = message || "";
}

async function refresh() {
  const date = localDate();
  try {
    const [sites, clockIns] = await Promise.all([
      api(`/admin/api/sites?date=${date}`),
      api(`/admin/api/clock-ins?date=${date}`),
    ]);
    $("login-view").hidden = true;
    $("dashboard").hidden = false;
    $("logout").hidden = false;
    $("as-of").textContent = `As of ${new Date().toLocaleString()} (today: ${date})`;
    const staleAfterMs = 10 * 60 * 1000;
    fill($("sites"), sites, [
      (s) => s.tenant_id,
      (s) => s.name,
      (s) => [shown(s.last_contact_at),
              s.last_contact_at && Date.now() - new Date(s.last_contact_at) < staleAfterMs ? "ok" : "stale"],
      (s) => s.backlog,
      (s) => (s.lag_seconds === null ? "" : `${s.lag_seconds} s`),
      (s) => s.events,
      (s) => s.clock_ins_today,
      (s) => s.backups,
      (s) => (s.last_backup_at ? shown(s.last_backup_at) : "none"),
    ]);
    // Sites' times come already on each site's clock with its zone named.
    fill($("clock-ins"), clockIns, [
      (c) => c.tenant_id,
      (c) => c.employee_code,
      (c) => c.status,
      (c) => c.camera_name,
      (c) => c.site_time,
      (c) => c.received_site_time,
    ]);
  } catch (error) {
    showLogin(error.message === "login" ? "" : error.message);
  }
}

async function logIn(key) {
  const answer = await fetch("/admin/login", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ key }),
    credentials: "same-origin",
  });
  if (!answer.ok) {
    const waitSeconds = answer.headers.get("Retry-After");
    showLogin(answer.status === 401 ? "Wrong admin key."
              : answer.status === 429 ? `Too many attempts: try again in ${waitSeconds} s.`
              : `The gateway answered ${answer.status}.`);
    return;
  }
  await refresh();
}

$("login-form").addEventListener("submit", (event) => {
  event.preventDefault();
  const key = $("admin-key").value;
  $("admin-key").value = "";
  logIn(key);
});

$("logout").addEventListener("click", async () => {
  await fetch("/admin/logout", { method: "POST", credentials: "same-origin" });
  showLogin("");
});

$("person-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    const code = encodeURIComponent($("employee-code").value.trim());
    const events = await api(`/admin/api/person?code=${code}`);
    $("person").hidden = false;
    fill($("person"), events, [
      (e) => e.tenant_id,
      (e) => e.employee_code,
      (e) => e.event_type,
      (e) => e.status,
      (e) => e.site_time,
      (e) => e.received_site_time,
    ]);
  } catch (error) {
    if (error.message === "login") showLogin("");
  }
});

// The admin key is only ever typed: a key in the address would stay in the
// history and in logs, so one found there is wiped and not used. A person's
// code in the fragment (#person=CODE) is looked up once logged in.
const handed = new URLSearchParams(location.hash.slice(1));
if (handed.has("login")) history.replaceState(null, "", location.pathname);
refresh().then(() => {
  if (handed.get("person") && !$("dashboard").hidden) {
    $("employee-code").value = handed.get("person");
    $("person-form").requestSubmit();
  }
});
setInterval(() => { if (!$("dashboard").hidden) refresh(); }, 30000);
