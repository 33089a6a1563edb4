// The channel pictures' decoder process: PictureWorker starts it, and it
// serves until its parent goes (PictureDecoderService).
#include "PictureDecoderService.hpp"

int main(int argc, char* argv[]) { return wrenlight::PictureDecoderService::run(argc, argv); }
