// A second sender on a device, as a phone would be: castv2's own client (not our code) over
// TLS to 127.0.0.1, for the tests of several senders on one receiver.
//
// Usage: node scripted_cast_sender.js --port P --log FILE
// Connects, opens a virtual connection to "receiver-0", then prints {"port": P} (the line the
// test waits for). Each line read on stdin is a JSON payload sent as it stands on the receiver
// namespace to "receiver-0": the test numbers its requestIds, as a phone does, from 1. Every
// message received is appended to FILE as one JSON line ({"namespace", "destinationId",
// "json"}). Exits when its stdin closes, or when the receiver closes the connection.
'use strict';

const fs = require('fs');
const castv2 = require('castv2');
const proto = require('castv2/lib/proto');

const RECEIVER = 'urn:x-cast:com.google.cast.receiver';
const CONNECTION = 'urn:x-cast:com.google.cast.tp.connection';

const args = process.argv.slice(2);
const flag = (name) => args[args.indexOf(name) + 1];
const port = Number(flag('--port'));
const logFile = flag('--log');

const client = new castv2.Client();
client.on('error', () => process.exit(1));
client.on('close', () => process.exit(0));
client.on('message', (sourceId, destinationId, namespace, data) => {
  let json = null;
  try { json = JSON.parse(data); } catch (error) { json = null; }
  fs.appendFileSync(logFile, JSON.stringify({ namespace, destinationId, json }) + '\n');
});

// castv2 loads its .proto file asynchronously and throws "extension not loaded yet" at a
// message sent before: connect only once it can serialize.
function whenProtoLoaded(then) {
  try {
    proto.CastMessage.parse(Buffer.alloc(0));
  } catch (error) {
    if (error.message === 'extension not loaded yet') {
      setTimeout(() => whenProtoLoaded(then), 1);
      return;
    }
  }
  then();
}

whenProtoLoaded(() => client.connect({ host: '127.0.0.1', port }, () => {
  client.send('sender-0', 'receiver-0', CONNECTION, JSON.stringify({ type: 'CONNECT' }));
  process.stdout.write(JSON.stringify({ port }) + '\n');
}));

let lines = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  lines += chunk;
  for (let end = lines.indexOf('\n'); end >= 0; end = lines.indexOf('\n')) {
    const line = lines.slice(0, end);
    lines = lines.slice(end + 1);
    if (line.trim()) client.send('sender-0', 'receiver-0', RECEIVER, line);
  }
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
