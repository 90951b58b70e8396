// quillbox.js: calling the local label server (quillbox-server) from a web
// page. A dependency-free ES module:
//
//   import { connect, print, QuillboxError } from "./quillbox.js";
//   const state = await connect();            // "ready", "permission needed", ...
//   const outcome = await print([canvas], { width: 90, height: 50 });
//   image.src = await pictureUrl(pathFromAList);
//
// Every call goes to http://localhost:3210 unless `server` names another
// address. Failures are thrown as QuillboxError (or one of its kinds below),
// carrying the reason the server named (X-Quillbox-Refused or
// X-Quillbox-Error).

export const DEFAULT_SERVER = "http://localhost:3210";

// The states connect() reports.
export const READY = "ready";
export const PERMISSION_NEEDED = "permission needed";
export const PERMISSION_DENIED = "permission denied";
export const NOT_RUNNING = "not running";
export const NOT_ALLOWED = "not allowed by the user";

// Print outcomes after which nothing more happens to a print.
export const FINAL_PRINT_STATES = ["completed", "cancelled", "failed", "aborted", "stopped"];

// A call that did not succeed. `status` is the HTTP status (0: no answer),
// `reason` the server's reason token ("denied", "unknown-print-session", ...)
// or, without an answer, the state connect() would report.
export class QuillboxError extends Error {
  constructor(message, { status = 0, reason = "", state = "" } = {}) {
    super(message);
    this.name = "QuillboxError";
    this.status = status;
    this.reason = reason;
    this.state = state;
  }
}

// The server refused the page (403, X-Quillbox-Refused): "not-allowed",
// "denied", "waiting-for-user" or "unknown-origin".
export class RefusedError extends QuillboxError {
  constructor(reason) {
    super(`the label server refused this page (${reason || "no reason given"})`, {
      status: 403, reason, state: NOT_ALLOWED });
    this.name = "RefusedError";
  }
}

// The server answered a failure (X-Quillbox-Error: "no-route",
// "bad-image", ...).
export class ServerError extends QuillboxError {
  constructor(status, reason) {
    super(`the label server answered ${status} (${reason || "no reason given"})`, {
      status, reason });
    this.name = "ServerError";
  }
}

// No answer at all: the server is not running, or the browser did not let
// the request through (`state` says which, as connect() reports it).
export class UnreachableError extends QuillboxError {
  constructor(state, cause) {
    super(`the label server cannot be reached (${state})`, { state, reason: state });
    this.name = "UnreachableError";
    this.cause = cause;
  }
}

// The browser's permission for pages to reach this computer's own services
// (Local Network Access in Chromium): "granted", "denied", "prompt", or
// "unknown" where the browser has no such permission.
export async function loopbackPermission() {
  const status = await permissionStatus();
  return status ? status.state : "unknown";
}

async function permissionStatus() {
  if (typeof navigator === "undefined" || !navigator.permissions) return null;
  // The current name first, then the one Chromium 142 to 144 knew.
  for (const name of ["loopback-network", "local-network-access"]) {
    try {
      return await navigator.permissions.query({ name });
    } catch (error) {
      // Not a permission this browser knows: try the next name.
    }
  }
  return null;
}

// Resolves when the permission leaves "prompt" (the user answered the
// browser's question) or after `timeoutMs`; gives the state then.
function permissionAnswered(status, timeoutMs) {
  return new Promise((resolve) => {
    if (status.state !== "prompt") {
      resolve(status.state);
      return;
    }
    const timer = setTimeout(() => finish(), timeoutMs);
    const finish = () => {
      clearTimeout(timer);
      status.removeEventListener("change", finish);
      resolve(status.state);
    };
    status.addEventListener("change", finish);
  });
}

async function failureOf(answer) {
  const refused = answer.headers.get("X-Quillbox-Refused");
  if (answer.status === 403 || refused) return new RefusedError(refused || "");
  return new ServerError(answer.status, answer.headers.get("X-Quillbox-Error") || "");
}

// True when this page is itself served from this computer, where no browser
// asks a permission to reach the server.
function pageOnThisComputer() {
  if (typeof location === "undefined") return true;
  const host = location.hostname;
  return host === "localhost" || host.endsWith(".localhost") || host === "[::1]" ||
         /^127\./.test(host);
}

// What an answerless request means: the browser's permission tells a denied
// or pending permission from a server that is not there.
async function unreachableState() {
  if (pageOnThisComputer()) return NOT_RUNNING;
  const permission = await loopbackPermission();
  if (permission === "denied") return PERMISSION_DENIED;
  if (permission === "prompt") return PERMISSION_NEEDED;
  return NOT_RUNNING;
}

// One call: the answer when it is 2xx, else the thrown error.
async function call(server, path, body) {
  let answer;
  try {
    answer = await fetch(server + path, body === undefined ? {} : {
      method: "POST",
      // Items as the server reads them: name=value joined by "&", values as
      // they are (page images are data URLs, whose base64 has no "&").
      body: Object.entries(body).map(([name, value]) => `${name}=${value}`).join("&"),
    });
  } catch (error) {
    throw new UnreachableError(await unreachableState(), error);
  }
  if (!answer.ok) throw await failureOf(answer);
  return answer;
}

// Finds out whether this page can use the server. Resolves to READY,
// PERMISSION_NEEDED (the browser asks the user and no answer came within
// `promptWaitMs`), PERMISSION_DENIED (the user blocked this page from this
// computer's services), NOT_RUNNING, or NOT_ALLOWED (the server's user did not
// allow this page; `onRefused`, when given, gets the RefusedError). The
// request that makes the browser ask fails even when the user allows it, so
// it is sent once more after the answer.
export async function connect({ server = DEFAULT_SERVER, promptWaitMs = 60000, onRefused } = {}) {
  for (let attempt = 0; ; ++attempt) {
    try {
      await call(server, "/dbAccess/IMG_URL");
      return READY;
    } catch (error) {
      if (error instanceof RefusedError) {
        if (onRefused) onRefused(error);
        return NOT_ALLOWED;
      }
      if (!(error instanceof UnreachableError)) return NOT_RUNNING;
      if (error.state !== PERMISSION_NEEDED || attempt > 0) return error.state;
      const status = await permissionStatus();
      const state = status ? await permissionAnswered(status, promptWaitMs) : "unknown";
      if (state === "denied") return PERMISSION_DENIED;
      if (state !== "granted") return PERMISSION_NEEDED;
    }
  }
}

// An object URL (for img.src) of the picture at `path`, a file path from the
// server's lists (absolute, or relative to its data folder), read with
// dbAccess/TEMPLATE_DATA. Throws a QuillboxError when there is no such file.
export async function pictureUrl(path, { server = DEFAULT_SERVER, type = "image/png" } = {}) {
  const hex = await (await call(server, "/dbAccess/TEMPLATE_DATA@" + encodeURI(path))).text();
  if (hex.length === 0) throw new QuillboxError(`no picture at ${path}`, { status: 200 });
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return URL.createObjectURL(new Blob([bytes], { type }));
}

// A page as print/add takes it: a data URL string, or a canvas (drawn as
// PNG).
async function pageImage(page) {
  if (typeof page === "string") return page;
  if (page && typeof page.toDataURL === "function") return page.toDataURL("image/png");
  if (page && typeof page.convertToBlob === "function") {
    const blob = await page.convertToBlob({ type: "image/png" });
    return await new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  }
  throw new TypeError("a page is a data:image URL or a canvas");
}

// Prints `pages` (data:image URLs or canvases) on sheets of `size`
// ({width, height} in mm, optional orientation and copies) and follows the
// print until it ends. Resolves to the last print/status outcome
// ({id, state, printer, job, pages, copies, reasons, message}); its state is
// one of FINAL_PRINT_STATES, or the last one seen when `timeoutMs` passed.
// Throws a QuillboxError when a call fails.
export async function print(pages, size, {
  server = DEFAULT_SERVER, pollMs = 1000, timeoutMs = 10 * 60 * 1000, onProgress,
} = {}) {
  const { width, height, orientation = 0, copies = 1 } = size || {};
  const init = await call(server, "/print/init", {
    width: Math.round(width), height: Math.round(height), orientation, printCopies: copies,
  });
  const id = await init.text();
  for (const page of pages) {
    await call(server, "/print/add", { id, img: await pageImage(page) });
  }
  await call(server, "/print/end", { id });
  const until = Date.now() + timeoutMs;
  for (;;) {
    const outcome = await (await call(server, "/print/status", { id })).json();
    if (onProgress) onProgress(outcome);
    if (FINAL_PRINT_STATES.includes(outcome.state) || Date.now() >= until) return outcome;
    await new Promise((done) => setTimeout(done, pollMs));
  }
}
