// A scripted Cast receiver for Beamwright's channel and session tests: TLS on
// 127.0.0.1 (or the loopback address --host names), frames and envelopes read and written with the castv2 package's
// own codec (so our framing meets one we did not write), a small model of a
// device (receiver status, one running application, one media session,
// multizone members) and fault switches, each a command-line flag.
//
// Usage: node scripted_cast_receiver.js --cert C --key K --log FILE [flags]
// Prints {"port": N} once listening; exits when its stdin closes. Reads commands from stdin, one a
// line: "release-launches" and, with --launches-in-turn, "release-launch" (see --hold-launches), and
// "busy MS": every connected sender's input waits unread for MS ms, as on a device busy elsewhere,
// while the device keeps sending each sender statuses as fast as it takes them ("busy MS quiet":
// sending nothing); then it reads on (logs {"event": "busy"} and {"event": "idle"} per
// connection). A reset that comes meanwhile throws away what the device had not read, as on a
// device. "away": the device's Cast service goes
// (logs {"event": "away"}): every sender's connection ends at once, without close_notify, and
// every later one is closed before TLS ("refused"), while its application runs on; "back": it
// takes connections again (logs {"event": "back"}). "move HOST": the device takes another address
// (a new lease, say): it listens on HOST at a port of its own, every sender's connection ends at
// once, without close_notify, and every later connection to the address it had is closed before
// TLS ("refused"), while its application runs on (logs {"event": "moved", "json": {"host": H,
// "port": P}}).
// Every received frame (and each connection's open, with the port it came to, and close, each change of the
// running application, and each status answer to a LAUNCH as {"event": "launch-answered",
// "json": {"sessionId": S}}) is appended to FILE as one JSON line, which the tests read.
//
// Flags:
//   --never-answer TYPE        never answer messages of that "type" (repeatable)
//   --silent                   no PONG and no PING of our own
//   --ping-every-ms N          PING each connected sender every N ms (default 5000, 0 = never)
//   --close-after N            after the Nth received message end the connection with close_notify
//   --drop-after N             the same without close_notify (TCP close only)
//   --refuse-first N           close the first N TCP connections before the TLS handshake
//   --hold-handshake           accept TCP connections but never start TLS
//   --oversized-after N        after the Nth received message send a header declaring 2,000,000 bytes
//   --bad-body                 send a body that is not a CastMessage before every frame
//   --split-frames             write every frame one byte at a time
//   --load-failed              answer LOAD with LOAD_FAILED
//   --invalid-request TYPE     answer that "type" with INVALID_REQUEST (repeatable)
//   --launch-delay-ms N        a LAUNCH takes effect N ms after it arrived
//   --stop-delay-ms N          a STOP takes effect, and is answered, N ms after it arrived (a device slow to end an
//                              application): a LAUNCH of the application meanwhile finds it running and keeps it
//   --launches-in-turn         LAUNCHes are handled one at a time, in arrival order: each takes effect
//                              --launch-delay-ms after it arrived but not before the one before it was
//                              answered, and then keeps the application if it runs or starts a new
//                              session; every change of the running application reaches the other
//                              senders as RECEIVER_STATUS (requestId 0)
//   --answers-every-sender     every RECEIVER_STATUS answering a receiver-namespace request (GET_STATUS, LAUNCH,
//                              STOP, SET_VOLUME) goes to every sender connected to the receiver, the requester
//                              too, addressed to all ("*") with the requester's requestId, as a device sends the
//                              status a sender's request caused (refusals go to the requester alone)
//   --hold-launches            no application starts for a LAUNCH before the test releases the launches
//                              ("release-launches" on stdin; logs {"event": "launches-released"}); from then on
//                              LAUNCHes take effect as the other flags say (a device slow to start an application,
//                              for as long as a test needs it to be); with --launches-in-turn, "release-launch"
//                              lets only the next LAUNCH in turn take effect
//   --echo-silent              the echo application reads its messages but never answers
//   --flood-after N            after the Nth received message stop reading that connection and write PINGs
//                              as fast as it takes them (logs {"event": "flooded", "json": {"count": C}}
//                              every 128 frames)
//   --mute-connection N        log what the Nth accepted connection sends, answer none of it (repeatable)
//   --stop-reading-after N     after the Nth received message stop reading that connection for good (what
//                              the sender writes then piles up in TCP); logs {"event": "stopped-reading"}
//   --answer-delay-ms N        every answer to a sender's request leaves N ms after the request arrived
//   --read-bytes-per-second N  read every connection steadily at N bytes a second, never faster (what
//                              the sender writes beyond that waits in TCP)
//   --take-over-after-load ID  once the first LOAD is answered, a second sender launches application ID:
//                              the running one is replaced, its senders get CLOSE from its transport and
//                              every sender the new RECEIVER_STATUS (requestId 0)
//   --restart-after-load       once the first LOAD is answered, the device restarts: it forgets its
//                              application and drops every connection (no close_notify) and keeps listening
//   --running ID               the device already runs application ID (session "session-0") when it starts,
//                              as one left by an earlier sender
//   --launch-error REASON      answer every LAUNCH with LAUNCH_ERROR and that reason
//   --loads-before-ready N     answer the first N LOADs with INVALID_REQUEST / INVALID_MEDIA_SESSION_ID, as a
//                              player just launched and not ready yet
//   --mdx-status-data JSON     the "data" of the YouTube app's next mdxSessionStatus answer (repeatable,
//                              used in order, the last one repeats; default {"screenId": "screen-1"})
//
// A LAUNCH of the application that already runs keeps it and its session, as a device does
// (only a different application gets a new session); its answer comes at once. A LAUNCH of
// one still starting (--launch-delay-ms) is answered when that one is up, or, with
// --launches-in-turn, handled only after it: by then that one may have been stopped.
// The YouTube app ("233637DE") declares the MDX namespace and answers getMdxSessionStatus from
// senders connected to it.
// Text on a namespace the model does not know comes back as {"type": "ECHO",
// "received": <payload>}; binary payloads come back reversed.
//
// The echo application (ECHO_APP_ID) declares ECHO_NAMESPACE once launched and
// answers what its transport gets there: JSON text comes back as it came (its
// "requestId" included), binary bytes unchanged, and {"type": "SEND_RAW", "raw": T}
// makes it send the text T as it stands. With no echo application running, that
// namespace gets no answer.
'use strict';

const fs = require('fs');
const net = require('net');
const tls = require('tls');
const proto = require('castv2/lib/proto');
const { whenProtoLoaded } = require('./cast_proto_ready');
const PacketStreamWrapper = require('castv2/lib/packet-stream-wrapper');

const NS = {
  connection: 'urn:x-cast:com.google.cast.tp.connection',
  heartbeat: 'urn:x-cast:com.google.cast.tp.heartbeat',
  receiver: 'urn:x-cast:com.google.cast.receiver',
  media: 'urn:x-cast:com.google.cast.media',
  multizone: 'urn:x-cast:com.google.cast.multizone',
};

const ECHO_APP_ID = 'E7C40A99';
const ECHO_NAMESPACE = 'urn:x-cast:com.driftdial.test.echo';
const YOUTUBE_MDX = 'urn:x-cast:com.google.youtube.mdx';

const KNOWN_APPS = {
  CC1AD845: 'Default Media Receiver',
  '233637DE': 'YouTube',
  [ECHO_APP_ID]: 'Echo',
};

// ---- flags ----

function parseFlags(argv) {
  const flags = {
    neverAnswer: new Set(), invalidRequest: new Set(), silent: false, pingEveryMs: 5000, closeAfter: 0,
    dropAfter: 0, refuseFirst: 0, holdHandshake: false, oversizedAfter: 0, badBody: false, splitFrames: false,
    loadFailed: false, launchDelayMs: 0, stopDelayMs: 0, echoSilent: false, mdxStatusData: [], floodAfter: 0, muteConnections: new Set(),
    takeOverAfterLoad: null, restartAfterLoad: false, running: null, launchError: null, loadsBeforeReady: 0,
    host: '127.0.0.1', stopReadingAfter: 0, answerDelayMs: 0, launchesInTurn: false, answersEverySender: false, readBytesPerSecond: 0, holdLaunches: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i];
    const value = () => argv[++i];
    switch (name) {
      case '--host': flags.host = value(); break;
      case '--cert': flags.cert = value(); break;
      case '--key': flags.key = value(); break;
      case '--log': flags.log = value(); break;
      case '--never-answer': flags.neverAnswer.add(value()); break;
      case '--invalid-request': flags.invalidRequest.add(value()); break;
      case '--silent': flags.silent = true; break;
      case '--ping-every-ms': flags.pingEveryMs = Number(value()); break;
      case '--close-after': flags.closeAfter = Number(value()); break;
      case '--drop-after': flags.dropAfter = Number(value()); break;
      case '--refuse-first': flags.refuseFirst = Number(value()); break;
      case '--hold-handshake': flags.holdHandshake = true; break;
      case '--oversized-after': flags.oversizedAfter = Number(value()); break;
      case '--bad-body': flags.badBody = true; break;
      case '--split-frames': flags.splitFrames = true; break;
      case '--load-failed': flags.loadFailed = true; break;
      case '--launch-delay-ms': flags.launchDelayMs = Number(value()); break;
      case '--stop-delay-ms': flags.stopDelayMs = Number(value()); break;
      case '--launches-in-turn': flags.launchesInTurn = true; break;
      case '--answers-every-sender': flags.answersEverySender = true; break;
      case '--hold-launches': flags.holdLaunches = true; break;
      case '--echo-silent': flags.echoSilent = true; break;
      case '--flood-after': flags.floodAfter = Number(value()); break;
      case '--mute-connection': flags.muteConnections.add(Number(value())); break;
      case '--stop-reading-after': flags.stopReadingAfter = Number(value()); break;
      case '--answer-delay-ms': flags.answerDelayMs = Number(value()); break;
      case '--read-bytes-per-second': flags.readBytesPerSecond = Number(value()); break;
      case '--mdx-status-data': flags.mdxStatusData.push(JSON.parse(value())); break;
      case '--take-over-after-load': flags.takeOverAfterLoad = value(); break;
      case '--restart-after-load': flags.restartAfterLoad = true; break;
      case '--running': flags.running = value(); break;
      case '--launch-error': flags.launchError = value(); break;
      case '--loads-before-ready': flags.loadsBeforeReady = Number(value()); break;
      default: throw new Error('unknown flag ' + name);
    }
  }
  return flags;
}

const flags = parseFlags(process.argv.slice(2));

function log(entry) {
  fs.appendFileSync(flags.log, JSON.stringify(entry) + '\n');
}

// The application now running ("json": null when none), so a test can tell what the device ends with.
function logApp() {
  log({ event: 'app', json: device.app ? { appId: device.app.appId, sessionId: device.app.sessionId } : null });
}

// ---- the device model ----

const device = {
  volume: { level: 0.5, muted: false },
  app: null, // { appId, displayName, sessionId, transportId }
  nextApp: 1,
  media: null, // one media session of the running application
  nextMediaSession: 1,
  nextItem: 1,
  multizone: [{ deviceId: 'member-b', name: 'Kitchen' }, { deviceId: 'member-a', name: 'bedroom' }],
  groups: [{ deviceId: 'group-1', name: 'Downstairs' }],
};

if (flags.running) {
  device.app = {
    appId: flags.running, displayName: KNOWN_APPS[flags.running] || flags.running, sessionId: 'session-0', transportId: 'web-0',
  };
  logApp();
}

function receiverStatus() {
  const status = { volume: { level: device.volume.level, muted: device.volume.muted }, isActiveInput: true, isStandBy: false };
  status.applications = device.app ? [{
    appId: device.app.appId, displayName: device.app.displayName, sessionId: device.app.sessionId,
    transportId: device.app.transportId, statusText: 'Ready to cast',
    namespaces: appNamespaces(device.app.appId).map((name) => ({ name })),
  }] : [];
  return { type: 'RECEIVER_STATUS', status };
}

function appNamespaces(appId) {
  if (appId === ECHO_APP_ID) return echoAppNamespaces();
  return [NS.media, 'urn:x-cast:com.google.cast.debugoverlay', ...youtubeNamespaces(appId)];
}

function mediaStatusEntries() {
  const m = device.media;
  if (!m) return [];
  const entry = {
    mediaSessionId: m.mediaSessionId, playbackRate: m.playbackRate, playerState: m.playerState,
    currentTime: m.currentTime, supportedMediaCommands: 274447, volume: { level: 1, muted: false },
    activeTrackIds: m.activeTrackIds, media: m.media,
  };
  if (m.idleReason) entry.idleReason = m.idleReason;
  if (m.items) {
    entry.items = m.items;
    entry.currentItemId = m.currentItemId;
    if (m.repeatMode) entry.repeatMode = m.repeatMode;
  }
  return [entry];
}

// ---- connections ----

let nextConnection = 1;
let refused = 0;
const clients = new Set();

function frame(body) {
  const header = Buffer.alloc(4);
  header.writeUInt32BE(body.length, 0);
  return Buffer.concat([header, Buffer.from(body)]);
}

class Client {
  constructor(socket, raw, id) {
    this.socket = socket;
    this.raw = raw;
    this.id = id;
    this.received = 0;
    this.connected = new Set(); // endpoints this sender opened with CONNECT
    this.pinger = null;
    this.ended = false;
    this.closed = false;
    this.flushed = null; // settles when the last write has been handed to the socket
    this.busy = false; // reading nothing for a while (busyFor)
    if (flags.readBytesPerSecond > 0) {
      this.readSteadily(flags.readBytesPerSecond);
    } else {
      new PacketStreamWrapper(socket).on('packet', (body) => this.onPacket(body));
    }
    // Node 18 emits no 'close' on a server-side TLS socket whose TCP socket was
    // destroyed under it (restart() does that); Node 20 emits both.
    socket.on('close', () => this.onClose());
    raw.on('close', () => this.onClose());
    socket.on('error', () => {});
    if (!flags.silent && flags.pingEveryMs > 0) {
      this.pinger = setInterval(() => this.send('receiver-0', 'sender-0', NS.heartbeat, { type: 'PING' }), flags.pingEveryMs);
    }
  }

  write(bytes) {
    if (this.ended) return;
    const pieces = flags.splitFrames ? Array.from(bytes, (byte) => Buffer.from([byte])) : [bytes];
    for (const piece of pieces) {
      this.flushed = new Promise((resolve) => this.socket.write(piece, resolve));
    }
  }

  send(sourceId, destinationId, namespace, payload) {
    this.sendBody(proto.CastMessage.serialize({
      protocolVersion: 0, sourceId, destinationId, namespace, payloadType: 0, payloadUtf8: JSON.stringify(payload),
    }));
  }

  sendBinary(sourceId, destinationId, namespace, bytes) {
    this.sendBody(proto.CastMessage.serialize({
      protocolVersion: 0, sourceId, destinationId, namespace, payloadType: 1, payloadBinary: bytes,
    }));
  }

  sendBody(body) {
    if (flags.badBody) this.write(frame(Buffer.from([0xff, 0xff, 0xff, 0x07, 0x00])));
    this.write(frame(body));
  }

  onClose() {
    if (this.closed) return;
    this.closed = true;
    if (this.pinger) clearInterval(this.pinger);
    clients.delete(this);
    log({ event: 'closed', connection: this.id });
  }

  onPacket(body) {
    let message;
    try {
      message = proto.CastMessage.parse(body);
    } catch (error) {
      log({ event: 'undecodable', connection: this.id, length: body.length });
      return;
    }
    const binary = message.payloadType === 1;
    const entry = {
      event: 'frame', connection: this.id, sourceId: message.sourceId, destinationId: message.destinationId,
      namespace: message.namespace, payloadType: binary ? 'BINARY' : 'STRING',
    };
    let payload = null;
    if (binary) {
      entry.payloadBinary = Buffer.from(message.payloadBinary).toString('base64');
      try { payload = JSON.parse(Buffer.from(message.payloadBinary).toString('utf8')); } catch (error) { payload = null; }
    } else {
      entry.payloadUtf8 = message.payloadUtf8;
      try { payload = JSON.parse(message.payloadUtf8); } catch (error) { payload = null; }
    }
    entry.json = payload;
    log(entry);
    this.received += 1;
    if (flags.muteConnections.has(this.id)) {
      // Read and logged, never answered.
    } else if (isEchoAppMessage(message)) {
      this.handleEchoApp(message, binary, payload);
    } else if (binary) {
      // Reversed, so a test sees the bytes were really read.
      this.sendBinary(message.destinationId, message.sourceId, message.namespace, Buffer.from(message.payloadBinary).reverse());
    } else if (payload && typeof payload === 'object') {
      this.handle(message, payload);
    }
    this.afterMessage();
  }

  afterMessage() {
    const n = this.received;
    if (flags.oversizedAfter && n === flags.oversizedAfter) {
      const header = Buffer.alloc(4);
      header.writeUInt32BE(2000000, 0);
      this.write(Buffer.concat([header, Buffer.from('abc')]));
    }
    if (flags.stopReadingAfter && n === flags.stopReadingAfter) this.stopReading();
    if (flags.floodAfter && n === flags.floodAfter) this.flood();
    if (flags.closeAfter && n === flags.closeAfter) {
      this.ended = true;
      this.socket.end(); // close_notify, then FIN
    }
    if (flags.dropAfter && n === flags.dropAfter) {
      this.ended = true;
      // FIN without close_notify, once the frames already written have left.
      (this.flushed || Promise.resolve()).then(() => this.raw.end());
    }
  }

  // Takes bytes no faster than `bytesPerSecond` since the connection opened: once ahead of that
  // pace it reads nothing until the pace catches up, so the socket's buffer fills and TCP holds
  // the rest. Frames are cut from what was taken.
  readSteadily(bytesPerSecond) {
    const started = Date.now();
    let taken = 0;
    let pending = Buffer.alloc(0);
    let resting = false;
    const take = () => {
      resting = false;
      let chunk;
      while (!this.ended && (chunk = this.socket.read()) !== null) {
        taken += chunk.length;
        pending = Buffer.concat([pending, chunk]);
        while (pending.length >= 4 && pending.length >= 4 + pending.readUInt32BE(0)) {
          const length = pending.readUInt32BE(0);
          this.onPacket(pending.subarray(4, 4 + length));
          pending = pending.subarray(4 + length);
        }
        const ahead = (taken / bytesPerSecond) * 1000 - (Date.now() - started);
        if (ahead > 0) {
          resting = true;
          setTimeout(take, ahead);
          return;
        }
      }
    };
    this.socket.on('readable', () => {
      if (!resting) take();
    });
  }

  // Reads nothing more: the frame reader's listener goes, so the socket's buffer fills, then the
  // kernel's, and the sender's writes stall. Writing (PINGs, a flood) goes on.
  stopReading() {
    this.socket.removeAllListeners('readable');
    this.socket.pause();
    log({ event: 'stopped-reading', connection: this.id });
  }

  // Reads nothing for `milliseconds` (what the sender writes waits in TCP), and meanwhile, when
  // `sending`, sends it statuses as fast as it takes them: the media status when it is connected to
  // the running application, the receiver status otherwise. Then reads on; a reset before then
  // ends the connection with what was not read unread.
  busyFor(milliseconds, sending) {
    if (this.busy || this.ended || this.closed) return;
    this.busy = true;
    const readers = this.socket.listeners('readable');
    this.socket.removeAllListeners('readable');
    this.socket.pause();
    log({ event: 'busy', connection: this.id });
    const app = device.app;
    const status = app && this.connected.has(app.transportId)
      ? { source: app.transportId, namespace: NS.media, payload: { type: 'MEDIA_STATUS', status: mediaStatusEntries(), requestId: 0 } }
      : { source: 'receiver-0', namespace: NS.receiver, payload: Object.assign(receiverStatus(), { requestId: 0 }) };
    const body = frame(proto.CastMessage.serialize({
      protocolVersion: 0, sourceId: status.source, destinationId: '*', namespace: status.namespace, payloadType: 0,
      payloadUtf8: JSON.stringify(status.payload),
    }));
    // A few frames a round, each round from setImmediate: a sender that reads as fast as they go
    // completes every write at once, and 'drain' after 'drain' on the next tick would keep the
    // spell's own timer from ever coming round.
    const pump = () => {
      for (let i = 0; i < 64; i++) {
        if (!this.busy || this.ended || this.closed) return;
        if (!this.socket.write(body)) {
          this.socket.once('drain', () => setImmediate(pump));
          return;
        }
      }
      setImmediate(pump);
    };
    if (sending) pump();
    setTimeout(() => {
      this.busy = false;
      if (this.ended || this.closed) return;
      log({ event: 'idle', connection: this.id });
      for (const reader of readers) this.socket.on('readable', reader);
    }, milliseconds);
  }

  // Writes PINGs for as long as the connection takes them, reading nothing more: a peer that
  // floods a sender and never reads its answers.
  flood() {
    this.socket.pause();
    const body = frame(proto.CastMessage.serialize({
      protocolVersion: 0, sourceId: 'receiver-0', destinationId: 'sender-0', namespace: NS.heartbeat, payloadType: 0,
      payloadUtf8: JSON.stringify({ type: 'PING' }),
    }));
    let count = 0;
    const pump = () => {
      while (!this.ended) {
        count += 1;
        const more = this.socket.write(body);
        if (count % 128 === 0) log({ event: 'flooded', connection: this.id, json: { count } });
        if (!more) {
          this.socket.once('drain', pump);
          return;
        }
      }
    };
    pump();
  }

  handle(message, payload) {
    const type = payload.type;
    const from = message.destinationId;
    const to = message.sourceId;
    const reply = (body) => {
      if (payload.requestId !== undefined) body.requestId = payload.requestId;
      if (flags.answerDelayMs > 0) {
        setTimeout(() => this.send(from, to, message.namespace, body), flags.answerDelayMs);
      } else {
        this.send(from, to, message.namespace, body);
      }
    };
    if (flags.neverAnswer.has(type)) return;
    if (flags.invalidRequest.has(type)) {
      reply({ type: 'INVALID_REQUEST', reason: 'INVALID_COMMAND' });
      return;
    }
    switch (message.namespace) {
      case NS.connection:
        if (type === 'CONNECT') this.connected.add(from);
        if (type === 'CLOSE') this.connected.delete(from);
        return;
      case NS.heartbeat:
        if (type === 'PING' && !flags.silent) this.send(from, to, NS.heartbeat, { type: 'PONG' });
        return;
      case NS.receiver:
        return this.handleReceiver(type, payload, this.receiverAnswers(reply, payload.requestId));
      case NS.multizone:
        if (type === 'GET_STATUS') reply({ type: 'MULTIZONE_STATUS', status: { devices: device.multizone } });
        if (type === 'GET_CASTING_GROUPS') reply({ type: 'CASTING_GROUPS', groups: device.groups });
        return;
      case NS.media:
        // An application answers only senders that opened a virtual connection to it.
        if (device.app && from === device.app.transportId && this.connected.has(from)) this.handleMedia(type, payload, reply);
        return;
      case YOUTUBE_MDX:
        if (isYouTube(device.app) && from === device.app.transportId && this.connected.has(from)) handleYouTubeMDX(type, reply);
        return;
      default:
        reply({ type: 'ECHO', received: payload });
    }
  }

  // How a receiver-namespace request is answered: with --answers-every-sender a status goes to
  // every sender connected to the receiver, the requester too, addressed to all ("*") with the
  // requester's requestId, as a device sends the status a sender's request caused; refusals go to
  // the requester alone.
  receiverAnswers(reply, requestId) {
    if (!flags.answersEverySender) return reply;
    return (body) => {
      if (body.type !== 'RECEIVER_STATUS') {
        reply(body);
        return;
      }
      const send = () => this.broadcastReceiverStatus(requestId === undefined ? 0 : requestId, true);
      if (flags.answerDelayMs > 0) setTimeout(send, flags.answerDelayMs);
      else send();
    };
  }

  handleReceiver(type, payload, reply) {
    switch (type) {
      case 'GET_STATUS':
        reply(receiverStatus());
        return;
      case 'LAUNCH': {
        const name = KNOWN_APPS[payload.appId];
        if (flags.launchError) {
          reply({ type: 'LAUNCH_ERROR', reason: flags.launchError });
          return;
        }
        if (flags.launchesInTurn) {
          this.launchInTurn(payload.appId, reply);
          return;
        }
        reply = this.loggingLaunchAnswers(reply);
        if (keepsRunning(payload.appId, reply)) return;
        if (!name) {
          reply({ type: 'LAUNCH_ERROR', reason: 'NOT_FOUND' });
          return;
        }
        const launch = () => {
          const n = device.nextApp++;
          device.app = { appId: payload.appId, displayName: name, sessionId: 'session-' + n, transportId: 'web-' + n };
          device.media = null;
          logApp();
        };
        if (flags.launchDelayMs <= 0 && !flags.holdLaunches) {
          launch();
          reply(receiverStatus());
          return;
        }
        // The same application already starting: this LAUNCH is answered when it is up.
        const waiting = launching.get(payload.appId);
        if (waiting) {
          waiting.push(reply);
          return;
        }
        launching.set(payload.appId, [reply]);
        Promise.all([delay(flags.launchDelayMs), launchesReleased]).then(() => {
          const replies = launching.get(payload.appId);
          launching.delete(payload.appId);
          if (!device.app || device.app.appId !== payload.appId) launch();
          for (const answer of replies) answer(receiverStatus());
        });
        return;
      }
      case 'STOP': {
        const stop = () => {
          if (payload.sessionId !== undefined && (!device.app || payload.sessionId !== device.app.sessionId)) {
            reply({ type: 'INVALID_REQUEST', reason: 'INVALID_SESSION_ID' });
            return;
          }
          device.app = null;
          device.media = null;
          logApp();
          reply(receiverStatus());
          if (flags.launchesInTurn && !flags.answersEverySender) this.broadcastReceiverStatus();
        };
        if (flags.stopDelayMs > 0) setTimeout(stop, flags.stopDelayMs);
        else stop();
        return;
      }
      case 'SET_VOLUME':
        if (payload.volume && typeof payload.volume.level === 'number') device.volume.level = payload.volume.level;
        if (payload.volume && typeof payload.volume.muted === 'boolean') device.volume.muted = payload.volume.muted;
        reply(receiverStatus());
        return;
      case 'GET_APP_AVAILABILITY': {
        const availability = {};
        for (const appId of payload.appId || []) availability[appId] = KNOWN_APPS[appId] ? 'APP_AVAILABLE' : 'APP_UNAVAILABLE';
        reply({ responseType: 'GET_APP_AVAILABILITY', availability });
        return;
      }
      default:
        reply({ type: 'INVALID_REQUEST', reason: 'INVALID_COMMAND' });
    }
  }

  // One LAUNCH in its turn (--launches-in-turn): after every LAUNCH before it was answered, and not
  // before its own delay has passed since it arrived (nor before the launches are released). The
  // application is kept when it runs by then.
  launchInTurn(appId, reply) {
    const due = Date.now() + flags.launchDelayMs;
    launchTurns = launchTurns.then(() => launchTurnReleased()).then(() => delay(due - Date.now())).then(() => {
      const name = KNOWN_APPS[appId];
      if (!name) {
        reply({ type: 'LAUNCH_ERROR', reason: 'NOT_FOUND' });
        return;
      }
      const kept = device.app && device.app.appId === appId;
      if (!kept) {
        const n = device.nextApp++;
        device.app = { appId, displayName: name, sessionId: 'session-' + n, transportId: 'web-' + n };
        device.media = null;
        logApp();
      }
      // With --answers-every-sender `reply` sends it to every sender (receiverAnswers()).
      reply(receiverStatus());
      log({ event: 'launch-answered', connection: this.id, json: { sessionId: device.app.sessionId } });
      if (!kept && !flags.answersEverySender) this.broadcastReceiverStatus();
    });
  }

  // Answers a LAUNCH through `reply`, and logs each status answer as --launches-in-turn does, so a
  // test can tell when the device has answered every LAUNCH.
  loggingLaunchAnswers(reply) {
    return (body) => {
      reply(body);
      if (body.type === 'RECEIVER_STATUS') {
        log({ event: 'launch-answered', connection: this.id, json: { sessionId: device.app ? device.app.sessionId : null } });
      }
    };
  }

  // A change of the running application reaches every other sender connected to the receiver
  // (and this one too when `toThisOne`), addressed to all ("*"), with `requestId`.
  broadcastReceiverStatus(requestId = 0, toThisOne = false) {
    for (const client of clients) {
      if ((toThisOne || client !== this) && client.connected.has('receiver-0')) {
        client.send('receiver-0', '*', NS.receiver, Object.assign(receiverStatus(), { requestId }));
      }
    }
  }

  // Broadcasts follow the device's rule: the requester gets its requestId, every other sender on this app 0.
  broadcastMedia(reply) {
    reply({ type: 'MEDIA_STATUS', status: mediaStatusEntries() });
    for (const client of clients) {
      if (client !== this && device.app && client.connected.has(device.app.transportId)) {
        client.send(device.app.transportId, '*', NS.media, { type: 'MEDIA_STATUS', status: mediaStatusEntries(), requestId: 0 });
      }
    }
  }

  handleMedia(type, payload, reply) {
    const m = device.media;
    const needsSession = !['GET_STATUS', 'LOAD', 'QUEUE_LOAD'].includes(type);
    if (needsSession && (!m || payload.mediaSessionId !== m.mediaSessionId)) {
      reply({ type: 'INVALID_REQUEST', reason: 'INVALID_MEDIA_SESSION_ID' });
      return;
    }
    switch (type) {
      case 'GET_STATUS':
        break;
      case 'LOAD':
        if (loadsRefusedAsNotReady < flags.loadsBeforeReady) {
          loadsRefusedAsNotReady += 1;
          reply({ type: 'INVALID_REQUEST', reason: 'INVALID_MEDIA_SESSION_ID' });
          return;
        }
        if (flags.loadFailed) {
          reply({ type: 'LOAD_FAILED', reason: 'Failed to load media', detailedErrorCode: 321 });
          return;
        }
        device.media = {
          mediaSessionId: device.nextMediaSession++, playbackRate: 1,
          playerState: payload.autoplay === false ? 'PAUSED' : 'PLAYING', currentTime: payload.currentTime || 0,
          activeTrackIds: payload.activeTrackIds || [], media: payload.media,
        };
        break;
      case 'QUEUE_LOAD': {
        const items = (payload.items || []).map((item) => Object.assign({}, item, { itemId: device.nextItem++ }));
        const start = payload.startIndex || 0;
        device.media = {
          mediaSessionId: device.nextMediaSession++, playbackRate: 1, playerState: 'PLAYING',
          currentTime: payload.currentTime || 0, activeTrackIds: [], media: items.length ? items[start].media : undefined,
          items, currentItemId: items.length ? items[start].itemId : undefined, repeatMode: payload.repeatMode,
        };
        break;
      }
      case 'PLAY': m.playerState = 'PLAYING'; break;
      case 'PAUSE': m.playerState = 'PAUSED'; break;
      case 'STOP':
        m.playerState = 'IDLE';
        m.idleReason = 'CANCELLED';
        break;
      case 'SEEK':
        m.currentTime = payload.currentTime;
        if (payload.resumeState === 'PLAYBACK_START') m.playerState = 'PLAYING';
        if (payload.resumeState === 'PLAYBACK_PAUSE') m.playerState = 'PAUSED';
        break;
      case 'SET_PLAYBACK_RATE': m.playbackRate = payload.playbackRate; break;
      case 'EDIT_TRACKS_INFO':
        if (Array.isArray(payload.activeTrackIds)) m.activeTrackIds = payload.activeTrackIds;
        break;
      case 'QUEUE_INSERT':
      case 'QUEUE_UPDATE':
      case 'QUEUE_REMOVE':
      case 'QUEUE_REORDER':
        editQueue(m, type, payload);
        break;
      default:
        reply({ type: 'INVALID_REQUEST', reason: 'INVALID_COMMAND' });
        return;
    }
    this.broadcastMedia(reply);
    if (type === 'LOAD') afterFirstLoad();
  }
}

function editQueue(m, type, payload) {
  m.items = m.items || [];
  const indexOf = (id) => m.items.findIndex((item) => item.itemId === id);
  if (type === 'QUEUE_INSERT') {
    const added = (payload.items || []).map((item) => Object.assign({}, item, { itemId: device.nextItem++ }));
    const at = payload.insertBefore !== undefined ? indexOf(payload.insertBefore) : -1;
    m.items.splice(at < 0 ? m.items.length : at, 0, ...added);
  } else if (type === 'QUEUE_REMOVE') {
    m.items = m.items.filter((item) => !(payload.itemIds || []).includes(item.itemId));
  } else if (type === 'QUEUE_REORDER') {
    const moved = m.items.filter((item) => (payload.itemIds || []).includes(item.itemId));
    const rest = m.items.filter((item) => !(payload.itemIds || []).includes(item.itemId));
    const at = payload.insertBefore !== undefined ? rest.findIndex((item) => item.itemId === payload.insertBefore) : -1;
    rest.splice(at < 0 ? rest.length : at, 0, ...moved);
    m.items = rest;
  } else if (type === 'QUEUE_UPDATE') {
    if (payload.repeatMode) m.repeatMode = payload.repeatMode;
    if (typeof payload.jump === 'number' && m.items.length) {
      const current = Math.max(0, indexOf(m.currentItemId));
      const next = Math.min(m.items.length - 1, Math.max(0, current + payload.jump));
      m.currentItemId = m.items[next].itemId;
    }
  }
  if (payload.currentItemId !== undefined) m.currentItemId = payload.currentItemId;
}

let loadsRefusedAsNotReady = 0;
const launching = new Map(); // appId -> the replies of the LAUNCHes waiting for it to come up
let launchTurns = Promise.resolve(); // with --launches-in-turn: settles once the last LAUNCH is answered
// Settles once LAUNCHes may take effect: at once, or with --hold-launches when the test says so.
let releaseLaunches;
const launchesReleased = new Promise((resolve) => { releaseLaunches = resolve; });
if (!flags.holdLaunches) releaseLaunches();
// With --launches-in-turn, "release-launch" lets the next held LAUNCH alone take its turn.
let launchTurnsGranted = 0;
const launchTurnsWaiting = [];
let allLaunchesReleased = !flags.holdLaunches;
function launchTurnReleased() {
  if (allLaunchesReleased) return Promise.resolve();
  if (launchTurnsGranted > 0) {
    launchTurnsGranted -= 1;
    return Promise.resolve();
  }
  return new Promise((resolve) => launchTurnsWaiting.push(resolve));
}
function releaseOneLaunch() {
  if (launchTurnsWaiting.length) launchTurnsWaiting.shift()();
  else launchTurnsGranted += 1;
}
function releaseAllLaunches() {
  allLaunchesReleased = true;
  releaseLaunches();
  while (launchTurnsWaiting.length) launchTurnsWaiting.shift()();
}

function delay(milliseconds) {
  return new Promise((resolve) => setTimeout(resolve, Math.max(0, milliseconds)));
}

// ---- what happens to the device after the first load ----

let firstLoadAnswered = false;

function afterFirstLoad() {
  if (firstLoadAnswered) return;
  firstLoadAnswered = true;
  if (flags.takeOverAfterLoad) setImmediate(() => takeOver(flags.takeOverAfterLoad));
  if (flags.restartAfterLoad) setImmediate(restart);
}

// Another sender launches `appId`: the running application goes, as on a device.
function takeOver(appId) {
  const old = device.app;
  const n = device.nextApp++;
  device.app = { appId, displayName: KNOWN_APPS[appId] || appId, sessionId: 'session-' + n, transportId: 'web-' + n };
  device.media = null;
  logApp();
  for (const client of clients) {
    if (old && client.connected.has(old.transportId)) {
      client.connected.delete(old.transportId);
      client.send(old.transportId, '*', NS.connection, { type: 'CLOSE' });
    }
    client.send('receiver-0', '*', NS.receiver, Object.assign(receiverStatus(), { requestId: 0 }));
  }
}

// A power cycle: nothing runs afterwards, and every sender loses its connection once
// what was written to it has left.
function restart() {
  device.app = null;
  device.media = null;
  logApp();
  for (const client of clients) {
    client.ended = true;
    (client.flushed || Promise.resolve()).then(() => client.raw.destroy());
  }
}

// The device's Cast service goes ("away") or comes back ("back"); its application runs on.
let away = false;

function goAway() {
  away = true;
  log({ event: 'away' });
  for (const client of clients) {
    client.ended = true;
    client.raw.destroy();
  }
}

function comeBack() {
  away = false;
  log({ event: 'back' });
}

// A LAUNCH of the application that runs keeps it, its session and its media, as a device does.
function keepsRunning(appId, reply) {
  if (!device.app || appId !== device.app.appId) return false;
  reply(receiverStatus());
  return true;
}

// ---- the echo application ----

function echoAppNamespaces() {
  return [ECHO_NAMESPACE];
}

// Everything on the echo namespace belongs to the echo application: answered
// by it when it runs and the message is for its transport, dropped otherwise.
function isEchoAppMessage(message) {
  return message.namespace === ECHO_NAMESPACE;
}

Client.prototype.handleEchoApp = function (message, binary, payload) {
  const app = device.app;
  if (flags.echoSilent || !app || app.appId !== ECHO_APP_ID || message.destinationId !== app.transportId) return;
  const from = message.destinationId;
  const to = message.sourceId;
  if (binary) {
    this.sendBinary(from, to, message.namespace, Buffer.from(message.payloadBinary));
  } else if (payload && payload.type === 'SEND_RAW' && typeof payload.raw === 'string') {
    this.sendBody(proto.CastMessage.serialize({
      protocolVersion: 0, sourceId: from, destinationId: to, namespace: message.namespace, payloadType: 0,
      payloadUtf8: payload.raw,
    }));
  } else {
    this.sendBody(proto.CastMessage.serialize({
      protocolVersion: 0, sourceId: from, destinationId: to, namespace: message.namespace, payloadType: 0,
      payloadUtf8: message.payloadUtf8,
    }));
  }
};

// ---- the YouTube app ----

const youtube = { statusAnswers: 0 };

function isYouTube(app) {
  return app !== null && app.appId === '233637DE';
}

function youtubeNamespaces(appId) {
  return appId === '233637DE' ? [YOUTUBE_MDX] : [];
}


// The app's MDX session status: the screen id the lounge service knows this receiver by.
function handleYouTubeMDX(type, reply) {
  if (type !== 'getMdxSessionStatus') return;
  const answers = flags.mdxStatusData.length ? flags.mdxStatusData : [{ screenId: 'screen-1' }];
  const data = answers[Math.min(youtube.statusAnswers, answers.length - 1)];
  youtube.statusAnswers += 1;
  reply({ type: 'mdxSessionStatus', data });
}

// ---- listening ----

const secureContext = tls.createSecureContext({ cert: fs.readFileSync(flags.cert), key: fs.readFileSync(flags.key) });

// One server for each address the device has had; one at an address it left refuses every connection.
function listen(host, listening) {
  const server = net.createServer((raw) => accept(raw, server));
  server.left = false;
  server.listen(0, host, () => listening(server.address().port));
  return server;
}

let current = null;

function accept(raw, server) {
  const id = nextConnection++;
  const port = raw.localPort;
  raw.on('error', () => {});
  // A device answers at once; Nagle here would add the peer's delayed-ACK wait to every exchange.
  raw.setNoDelay(true);
  if (away || server.left || refused < flags.refuseFirst) {
    if (!away && !server.left) refused += 1;
    log({ event: 'refused', connection: id, port });
    raw.destroy();
    return;
  }
  if (flags.holdHandshake) {
    log({ event: 'held', connection: id });
    return; // the TCP connection stays open; TLS never starts
  }
  const socket = new tls.TLSSocket(raw, { isServer: true, secureContext });
  socket.on('error', () => {});
  socket.on('secure', () => {
    log({ event: 'connected', connection: id, port });
    clients.add(new Client(socket, raw, id));
  });
}

// The device at another address: the one it had takes no connection any more, and its senders'
// connections end as that address goes.
function move(host) {
  const left = current;
  current = listen(host, (port) => {
    left.left = true;
    for (const client of clients) {
      client.ended = true;
      client.raw.destroy();
    }
    log({ event: 'moved', json: { host, port } });
  });
}

whenProtoLoaded(() => {
  current = listen(flags.host, (port) => process.stdout.write(JSON.stringify({ port }) + '\n'));
});
// The test's commands, one a line.
let commands = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  commands += chunk;
  for (let end = commands.indexOf('\n'); end >= 0; end = commands.indexOf('\n')) {
    const command = commands.slice(0, end);
    commands = commands.slice(end + 1);
    if (command === 'release-launches') {
      log({ event: 'launches-released' });
      releaseAllLaunches();
    }
    if (command === 'release-launch') releaseOneLaunch();
    if (command === 'away') goAway();
    if (command === 'back') comeBack();
    if (command.startsWith('move ')) move(command.slice('move '.length));
    if (command.startsWith('busy ')) {
      const [milliseconds, mode] = command.slice('busy '.length).split(' ');
      for (const client of clients) client.busyFor(Number(milliseconds), mode !== 'quiet');
    }
  }
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
