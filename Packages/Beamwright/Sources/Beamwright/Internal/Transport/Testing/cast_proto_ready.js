// castv2 loads its .proto file asynchronously and throws "extension not loaded yet" at a
// message serialized or parsed before: the scripted peers start only once it can parse.
'use strict';

const proto = require('castv2/lib/proto');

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

module.exports = { whenProtoLoaded };
