/// <reference path="../Controls/Container.ts" />
/// <reference path="../Controls/StatusLine.ts" />
/// <reference path="Menu.ts" />
namespace Marrowlume {
    // The menu above the current screen, and a banner for a service that does not answer.
    export class Frame extends Container {
        private readonly banner = new StatusLine();
        private readonly body = new Container();

        constructor(menu: Menu) {
            super();
            this.banner.setAttribute("role", "alert");
            this.banner.setTextAlignment("center");
            this.banner.setPadding("8px");
            this.banner.setMargin("0");
            this.banner.getElement().style.backgroundColor = "#4a1020";
            this.appendChild(this.banner);
            this.appendChild(menu);
            this.appendChild(this.body);
        }

        setBody(body: Control): void {
            this.body.removeFirstChild();
            this.body.appendChild(body);
        }

        showBanner(text: string): void {
            this.banner.showError(text);
            this.banner.setColor("#ffffff");
        }

        clearBanner(): void {
            this.banner.clear();
        }
    }
}
