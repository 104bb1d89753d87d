// The server side of ONC RPC, over UDP and TCP: everything the services and
// the shell reach, by concern: the transports and their registry
// (svc_transport.hpp), the request and the reply operations
// (svc_request.hpp), each kind of transport (svc_udp.hpp, svc_tcp.hpp).
#pragma once

#include "rpc/svc_request.hpp"
#include "rpc/svc_tcp.hpp"
#include "rpc/svc_transport.hpp"
#include "rpc/svc_udp.hpp"
