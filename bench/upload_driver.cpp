// calvetor-bench-upload: documents uploaded one after the other through the
// program's own transport, as one destination's worker drains its backlog.
// scripts/bench-system.sh runs it against a local HTTPS service, which
// counts its TLS handshakes.
//
//   calvetor-bench-upload URL CA_FILE COUNT
//
// Prints "uploads COUNT seconds S"; exits 1 at the first upload that is not
// answered 200.
#include "output/http_transport.hpp"
#include "output/upload_request.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace calvetor::capture;
    if (argc != 4) {
        std::cerr << "usage: calvetor-bench-upload URL CA_FILE COUNT\n";
        return 2;
    }
    const int count = std::stoi(argv[3]);
    // About the size of a refractor head's document.
    std::string document = "<Calvetor_Data>";
    while (document.size() < 3000)
        document += "<Sphere_R>-1.25</Sphere_R><Cylinder_R>-0.50</Cylinder_R><Axis_R>90</Axis_R>";
    document += "</Calvetor_Data>";

    CurlTransport transport;
    HttpRequest request{argv[1], UploadContentType(),
                        Utf8WireBody(BuildMultipartBody("NV-310_20260704140509", document)),
                        std::chrono::seconds(15), TlsSettings{true, argv[2], "", ""}};
    const auto start = std::chrono::steady_clock::now();
    for (int upload = 0; upload < count; ++upload) {
        const HttpResponse response = transport.post(request);
        if (response.failure != TransportFailure::None || response.status != 200) {
            std::cerr << "calvetor-bench-upload: upload " << upload << " failed: status "
                      << response.status << " " << response.failureDetail << "\n";
            return 1;
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("uploads %d seconds %.3f\n", count, took.count());
    return 0;
}
