#include "app/LumadeskApp.h"

int main(int argc, char** argv)
{
    CLumadeskApp app;
    return app.InitInstance(argc, argv);
}
