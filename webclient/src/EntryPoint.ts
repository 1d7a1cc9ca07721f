/// <reference path="Application.ts" />
namespace Marrowlume {
    // Starts the panel once the page has loaded.
    function start(): void {
        new Application(window).Run();
    }

    if (document.readyState === "complete") {
        start();
    } else {
        const started = (): void => {
            if (document.readyState === "complete") {
                document.removeEventListener("readystatechange", started);
                start();
            }
        };
        document.addEventListener("readystatechange", started);
    }
}
