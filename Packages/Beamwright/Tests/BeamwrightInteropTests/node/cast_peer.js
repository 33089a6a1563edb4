// An independent Cast V2 receiver for Beamwright's interoperability test: the
// castv2 package's server on loopback. Usage: node cast_peer.js CERT KEY
// Prints {"port": N} once listening; exits when its stdin closes (the test ended).
'use strict';

const fs = require('fs');
const castv2 = require('castv2');
const proto = require('castv2/lib/proto');

const [certPath, keyPath] = process.argv.slice(2);
const server = new castv2.Server({ cert: fs.readFileSync(certPath), key: fs.readFileSync(keyPath) });
const connectedSenders = new Set();

// Raw frames built with castv2's own serializer, for the fault cases.
function frame(body) {
  const header = Buffer.alloc(4);
  header.writeUInt32BE(body.length, 0);
  return Buffer.concat([header, Buffer.from(body)]);
}

function textBody(sourceId, destinationId, namespace, text) {
  return proto.CastMessage.serialize({ protocolVersion: 0, sourceId, destinationId, namespace, payloadType: 0, payloadUtf8: text });
}

server.on('message', (clientId, sourceId, destinationId, namespace, data) => {
  const reply = (payload) => server.send(clientId, destinationId, sourceId, namespace, payload);
  if (Buffer.isBuffer(data)) {
    // Reversed, so the test sees the peer really read the bytes.
    reply(Buffer.from(data).reverse());
    return;
  }
  let message;
  try {
    message = JSON.parse(data);
  } catch (error) {
    reply(JSON.stringify({ type: 'INVALID_REQUEST', reason: 'payload is not JSON' }));
    return;
  }
  const sender = clientId + '/' + sourceId;
  switch (namespace + ' ' + message.type) {
    case 'urn:x-cast:com.google.cast.tp.connection CONNECT':
      connectedSenders.add(sender);
      break;
    case 'urn:x-cast:com.google.cast.tp.heartbeat PING':
      reply(JSON.stringify({ type: 'PONG' }));
      break;
    case 'urn:x-cast:com.google.cast.receiver GET_STATUS':
      reply(JSON.stringify({
        type: 'RECEIVER_STATUS',
        requestId: message.requestId,
        status: { volume: { level: 0.5, muted: false }, applications: [] },
        senderConnected: connectedSenders.has(sender),
      }));
      break;
    case 'urn:x-cast:com.google.cast.receiver LAUNCH':
      // The launched application, reachable at its own transport id.
      reply(JSON.stringify({
        type: 'RECEIVER_STATUS',
        requestId: message.requestId,
        status: {
          volume: { level: 0.5, muted: false },
          applications: [{
            appId: message.appId, displayName: 'Peer Receiver', sessionId: 'session-1', transportId: 'transport-1',
            statusText: 'Ready', namespaces: [{ name: 'urn:x-cast:com.google.cast.media' }],
          }],
        },
        senderConnected: connectedSenders.has(sender),
      }));
      break;
    case 'urn:x-cast:com.google.cast.media LOAD':
      // The media as the peer read it, so the test sees what arrived.
      reply(JSON.stringify({
        type: 'MEDIA_STATUS',
        requestId: message.requestId,
        status: [{
          mediaSessionId: 1, playerState: message.autoplay ? 'BUFFERING' : 'PAUSED', currentTime: message.currentTime || 0,
          playbackRate: 1, supportedMediaCommands: 15, volume: { level: 1, muted: false }, media: message.media,
        }],
        senderConnected: connectedSenders.has(sender),
      }));
      break;
    default: {
      const socket = server.clients[clientId].socket;
      const body = (type) => textBody(destinationId, sourceId, namespace, JSON.stringify({ type, received: message }));
      if (message.type === 'SPLIT') {
        // One byte per write: the reply arrives spread over many TLS records.
        for (const byte of frame(body('ECHO'))) socket.write(Buffer.from([byte]));
      } else if (message.type === 'BAD_BODY') {
        socket.write(Buffer.concat([frame(body('FIRST')), frame(Buffer.from([0xff, 0xff, 0xff, 0x07, 0x00])), frame(body('THIRD'))]));
      } else if (message.type === 'OVERSIZED') {
        const header = Buffer.alloc(4);
        header.writeUInt32BE(2000000, 0);
        socket.write(Buffer.concat([header, Buffer.from('abc')]));
      } else {
        // Any other text comes back as it was, with its type marked.
        reply(JSON.stringify({ type: 'ECHO', received: message }));
      }
    }
  }
});

// castv2 loads its .proto file asynchronously and throws "extension not loaded yet" at a
// frame that comes before: announce the port only once it can parse.
function whenProtoLoaded(then) {
  try {
    proto.CastMessage.parse(Buffer.alloc(0));
  } catch (error) {
    // Any other complaint (an empty message lacks required fields) means it is loaded.
    if (error.message === 'extension not loaded yet') {
      setTimeout(() => whenProtoLoaded(then), 1);
      return;
    }
  }
  then();
}

whenProtoLoaded(() => {
  server.listen(0, '127.0.0.1', () => {
    process.stdout.write(JSON.stringify({ port: server.server.address().port }) + '\n');
  });
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
