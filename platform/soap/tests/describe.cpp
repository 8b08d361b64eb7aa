// A process that reads one service description as a client of the engine would, and prints the
// names of its operations, one a line: the tests run it to see what a new process gets.
#include <cstdio>

#include "platform/soap/soapclient.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: soapdescribe WSDL-URL\n");
        return 2;
    }
    pvo::soap::SoapClient client;
    client.setKeepAlive(true);
    if (FAILED(client.MSSoapInit(argv[1]))) {
        std::fprintf(stderr, "soapdescribe: %s\n", client.initError().c_str());
        return 1;
    }
    for (const pvo::soap::Operation& op : client.operations()) std::printf("%s\n", op.name.c_str());
    std::printf("endpoint %s\n", client.endpoint().c_str());
    return 0;
}
