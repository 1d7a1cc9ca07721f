/// <reference path="../Controls/Container.ts" />
/// <reference path="Menu.ts" />
namespace Marrowlume {
    // The menu above the current screen.
    export class Frame extends Container {
        private readonly body = new Container();

        constructor(menu: Menu) {
            super();
            this.appendChild(menu);
            this.appendChild(this.body);
        }

        setBody(body: Control): void {
            this.body.removeFirstChild();
            this.body.appendChild(body);
        }
    }
}
